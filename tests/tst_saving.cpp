#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include "hardening.h"
#include "paneldriver.h"
#include "testsupport.h"

namespace {

const QString fileName = QStringLiteral("Passwords.txt");
const QString saved = QStringLiteral("Saved to 'Passwords.txt'.");
const QString failed = QStringLiteral("Save failed.");

QByteArray fileBytes()
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(no file)");
}

QByteArray asLines(const QStringList &passwords)
{
    QByteArray bytes;
    for (const QString &password : passwords)
        bytes += password.toLatin1() + '\n';
    return bytes;
}

QByteArray bytesOf(const QString &name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(no file)");
}

void writeFile(const QString &name, const QByteArray &bytes)
{
    QFile file(name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A user id that is not ours, for files "another user" owns.
const uid_t otherUser = 65534;

// A socket bound to the name, as a local server would leave it.
bool bindSocket(const char *name)
{
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, name, sizeof address.sun_path - 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bound = fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    if (fd >= 0)
        close(fd);
    return bound;
}

} // namespace

class TestSaving : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void clickSequences_data();
    void clickSequences();
    void unfinishedLastLineIsKept();
    void newFileIsOwnerOnly();
    void existingFileKeepsItsMode();
    void refusedFilesGetNothing_data();
    void refusedFilesGetNothing();
    void cutShortWriteIsUndone_data();
    void cutShortWriteIsUndone();
    void concurrentSaversKeepBatchesWhole_data();
    void concurrentSaversKeepBatchesWhole();

private:
    QTemporaryDir workDir;
};

void TestSaving::initTestCase()
{
    TestSupport::failOnQtWarnings();
    // As the program does first thing: a file size limit must not kill the test.
    hardenProcess();
    QVERIFY(workDir.isValid());
    QVERIFY(QDir::setCurrent(workDir.path()));
}

void TestSaving::init()
{
    QFile::remove(fileName);
    QDir().rmdir(fileName);
    QFile::remove(QStringLiteral("Mine.txt"));
    QFile::remove(QStringLiteral("Elsewhere.txt"));
}

// Steps: G generate, 0-9 click that row, S save, A save all, C clear, Z size 0,
// X the file is deleted behind the program's back.
// The file must hold the passwords named by `expected`: their numbers in the
// order they were generated.
void TestSaving::clickSequences_data()
{
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QList<int>>("expected");
    QTest::addRow("save n times on one row") << "GG1SSS" << QList<int>{1, 1, 1};
    QTest::addRow("save, then save all") << "GGG1SA" << QList<int>{1, 0, 1, 2};
    QTest::addRow("save all, then save") << "GGA0S" << QList<int>{0, 1, 0};
    QTest::addRow("batches of 3 and 2") << "GGGAGGA" << QList<int>{0, 1, 2, 3, 4};
    QTest::addRow("clear, then save all from row 0") << "GGACGA" << QList<int>{0, 1, 2};
    QTest::addRow("save all with nothing new") << "GAA" << QList<int>{0};
    QTest::addRow("save all with nothing new creates the file") << "GAXA" << QList<int>{};
    QTest::addRow("empty password, empty line") << "ZG0S" << QList<int>{0};
}

void TestSaving::clickSequences()
{
    QFETCH(QString, steps);
    QFETCH(QList<int>, expected);

    PanelDriver p;
    QStringList made;
    for (const QChar step : steps) {
        const QString before = p.enabled();
        switch (step.toLatin1()) {
        case 'G':
            p.generate();
            made << p.list->item(p.list->count() - 1)->text();
            break;
        case 'S':
            p.click(p.saveButton);
            break;
        case 'A':
            p.click(p.saveAllButton);
            break;
        case 'C':
            p.click(p.clearButton);
            break;
        case 'Z':
            p.size->setValue(0);
            break;
        case 'X':
            QVERIFY(QFile::remove(fileName));
            break;
        default:
            p.clickRow(step.digitValue());
        }
        if (step == QLatin1Char('S') || step == QLatin1Char('A')) {
            QCOMPARE(p.message(), saved);
            QCOMPARE(p.enabled(), before);
        }
    }
    QStringList wanted;
    for (int index : expected)
        wanted << made.at(index);
    QCOMPARE(fileBytes(), asLines(wanted));
}

void TestSaving::unfinishedLastLineIsKept()
{
    QFile old(fileName);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old line\nno line end");
    old.close();

    PanelDriver p;
    p.generate();
    p.clickRow(0);
    p.click(p.saveButton);
    p.click(p.saveAllButton);
    const QString password = p.rows().at(0);
    QCOMPARE(fileBytes(), "old line\nno line end\n" + asLines({password, password}));
}

void TestSaving::newFileIsOwnerOnly()
{
    const mode_t previous = umask(022);
    PanelDriver p;
    p.generate();
    p.click(p.saveAllButton);
    umask(previous);
    struct stat info;
    QCOMPARE(stat("Passwords.txt", &info), 0);
    QCOMPARE(info.st_mode & 07777, mode_t(0600));
}

void TestSaving::existingFileKeepsItsMode()
{
    QFile old(fileName);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.close();
    QCOMPARE(chmod("Passwords.txt", 0640), 0);
    PanelDriver p;
    p.generate();
    p.click(p.saveAllButton);
    QCOMPARE(p.message(), saved);
    struct stat info;
    QCOMPARE(stat("Passwords.txt", &info), 0);
    QCOMPARE(info.st_mode & 07777, mode_t(0640));
}

// Whatever stands in the file's place that is not the user's own regular file
// gets nothing, at once, and the rows stay pending for when it is gone.
void TestSaving::refusedFilesGetNothing_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("reason");
    const QString notRegular = QStringLiteral("not a regular file");
    const QString link = QStringLiteral("is a symbolic link");
    const QString other = QStringLiteral("owned by another user");
    QTest::addRow("directory") << "directory" << 3 << 15 << notRegular;
    QTest::addRow("pipe, small batch") << "pipe" << 3 << 15 << notRegular;
    QTest::addRow("pipe, 900 rows of 99") << "pipe" << 900 << 99 << notRegular;
    QTest::addRow("pipe the user may only write to") << "write-only pipe" << 1 << 15 << notRegular;
    QTest::addRow("socket") << "socket" << 3 << 15 << notRegular;
    QTest::addRow("link to /dev/null") << "link to /dev/null" << 3 << 15 << link;
    QTest::addRow("link to /dev/full, large batch") << "link to /dev/full" << 20000 << 15 << link;
    QTest::addRow("link to the user's own file") << "link to own file" << 3 << 15 << link;
    QTest::addRow("link to a file not there yet") << "dangling link" << 3 << 15 << link;
    QTest::addRow("file of another user") << "file of another user" << 3 << 15 << other;
    QTest::addRow("link another user made") << "link of another user" << 3 << 15 << link;
}

void TestSaving::refusedFilesGetNothing()
{
    QFETCH(QString, fault);
    QFETCH(int, rows);
    QFETCH(int, length);
    QFETCH(QString, reason);

    const bool byOtherUser = fault.endsWith(QLatin1String("of another user"));
    if (byOtherUser && geteuid() != 0)
        QSKIP("handing a file to another user needs root");
    const QString mine = QStringLiteral("Mine.txt");
    const QByteArray mineBefore("my own line\n");
    int reader = -1; // holds a pipe open, so that anything written to it stays there
    if (fault == QLatin1String("directory")) {
        QVERIFY(QDir().mkdir(fileName));
    } else if (fault.endsWith(QLatin1String("pipe"))) {
        QCOMPARE(mkfifo("Passwords.txt", fault == QLatin1String("pipe") ? 0600 : 0200), 0);
        if (fault == QLatin1String("pipe"))
            QVERIFY((reader = open("Passwords.txt", O_RDONLY | O_NONBLOCK | O_CLOEXEC)) >= 0);
    } else if (fault == QLatin1String("socket")) {
        QVERIFY(bindSocket("Passwords.txt"));
    } else if (fault == QLatin1String("link to /dev/null") || fault == QLatin1String("link to /dev/full")) {
        QVERIFY(QFile::link(fault.mid(8), fileName));
    } else if (fault == QLatin1String("dangling link")) {
        QVERIFY(QFile::link(QStringLiteral("Elsewhere.txt"), fileName));
    } else if (fault == QLatin1String("file of another user")) {
        writeFile(fileName, mineBefore);
        QVERIFY(chmod("Passwords.txt", 0666) == 0 && chown("Passwords.txt", otherUser, otherUser) == 0);
    } else {
        writeFile(mine, mineBefore);
        QVERIFY(QFile::link(mine, fileName));
        if (fault == QLatin1String("link of another user"))
            QCOMPARE(lchown("Passwords.txt", otherUser, otherUser), 0);
    }

    PanelDriver p;
    p.size->setValue(length);
    p.generate(rows);
    p.clickRow(1 % rows);
    const QString before = p.enabled();
    QElapsedTimer clock;
    clock.start();
    {
        TestSupport::StderrCapture errors;
        p.click(p.saveButton);
        QCOMPARE(p.message(), failed);
        p.click(p.saveAllButton);
        QCOMPARE(p.message(), failed);
        const QByteArray line = "zentrel: cannot save to Passwords.txt: " + reason.toLatin1() + '\n';
        QCOMPARE(errors.text(), line + line);
    }
    // Opening never blocks, and nothing waits for a reader.
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(p.enabled(), before);

    if (reader >= 0) {
        // End of file, with no writer left: nothing went in.
        char byte = 0;
        QCOMPARE(read(reader, &byte, 1), ssize_t(0));
        close(reader);
    }
    if (fault == QLatin1String("file of another user")) {
        QCOMPARE(bytesOf(fileName), mineBefore);
        QVERIFY(QFile::remove(fileName));
    } else if (fault == QLatin1String("directory")) {
        QVERIFY(QDir().rmdir(fileName));
    } else {
        QVERIFY(QFile::remove(fileName));
    }
    if (fault == QLatin1String("link to own file") || fault == QLatin1String("link of another user"))
        QCOMPARE(bytesOf(mine), mineBefore);
    // Following the link would have created its target.
    QVERIFY(!QFile::exists(QStringLiteral("Elsewhere.txt")));

    // Gone: the next "Save All" writes every row once.
    p.generate();
    p.click(p.saveAllButton);
    QCOMPARE(p.message(), saved);
    QCOMPARE(fileBytes(), asLines(p.rows()));
    QCOMPARE(p.enabled(), before);
}

// A file size limit cuts the write short (as a full disk does): the file is
// taken back to what it was, and the retry writes each row exactly once.
void TestSaving::cutShortWriteIsUndone_data()
{
    QTest::addColumn<QByteArray>("existing");
    QTest::addColumn<int>("room"); // bytes the limit lets in
    QTest::addRow("no room at all") << QByteArray("old line\n") << 0;
    QTest::addRow("room for part of a password") << QByteArray("old line\n") << 100;
    QTest::addRow("room for the line end only") << QByteArray("unfinished") << 1;
}

void TestSaving::cutShortWriteIsUndone()
{
    QFETCH(QByteArray, existing);
    QFETCH(int, room);

    writeFile(fileName, existing);
    PanelDriver p;
    p.generate(20);
    p.clickRow(3);
    const QString before = p.enabled();
    struct rlimit original;
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &original), 0);
    struct rlimit limited = original;
    limited.rlim_cur = static_cast<rlim_t>(existing.size() + room);
    {
        TestSupport::StderrCapture errors;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
        p.click(p.saveAllButton);
        const QString firstMessage = p.message();
        if (room < 16)
            p.click(p.saveButton);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &original), 0);
        QCOMPARE(firstMessage, failed);
        QCOMPARE(p.message(), failed);
        QVERIFY2(errors.text().startsWith("zentrel: cannot save to Passwords.txt: cannot write: "),
                 errors.text().constData());
    }
    QCOMPARE(fileBytes(), existing);
    QCOMPARE(p.enabled(), before);

    p.click(p.saveAllButton);
    QCOMPARE(p.message(), saved);
    const QByteArray lineEnd = existing.endsWith('\n') ? QByteArray() : QByteArray("\n");
    QCOMPARE(fileBytes(), existing + lineEnd + asLines(p.rows()));
}

// Copies of the program press "Save All" at the same moment, round after
// round: every batch lands whole, with no blank or torn line. The copies tell
// their lines apart by length.
void TestSaving::concurrentSaversKeepBatchesWhole_data()
{
    QTest::addColumn<int>("copies");
    QTest::addColumn<int>("rounds");
    QTest::addColumn<int>("rows");
    QTest::addRow("two copies, one batch of 20000") << 2 << 1 << 20000;
    QTest::addRow("three copies, five rounds of 1200") << 3 << 5 << 1200;
    // Many meetings of small batches: the race that blanks lines is narrow.
    QTest::addRow("three copies, 200 rounds of 100") << 3 << 200 << 100;
}

void TestSaving::concurrentSaversKeepBatchesWhole()
{
    QFETCH(int, copies);
    QFETCH(int, rounds);
    QFETCH(int, rows);
    const QString helper = QCoreApplication::applicationDirPath() + QStringLiteral("/saveall_helper");
    for (const QString &name : QDir().entryList({QStringLiteral("round-*")}, QDir::Files))
        QFile::remove(name);
    QList<QProcess *> savers;
    for (int copy = 0; copy < copies; ++copy) {
        auto *saver = new QProcess(this);
        saver->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        saver->start(helper, {QString::number(15 + copy), QString::number(rows), QString::number(rounds),
                              QString::number(copies)});
        savers << saver;
    }
    bool allSaved = true;
    for (QProcess *saver : savers) {
        const bool finished = saver->waitForFinished(240000);
        allSaved = allSaved && finished && saver->exitStatus() == QProcess::NormalExit && saver->exitCode() == 0;
        delete saver;
    }
    QVERIFY(allSaved);

    QList<QByteArray> lines = fileBytes().split('\n');
    QVERIFY(lines.last().isEmpty());
    lines.removeLast();
    const QRegularExpression valid(QStringLiteral("^[0-9a-zA-Z]{15,%1}$").arg(14 + copies));
    int blank = 0;
    int torn = 0;
    QList<int> runs; // lengths of the stretches of lines from one copy
    int lastLength = -1;
    for (const QByteArray &line : lines) {
        if (line.isEmpty()) {
            ++blank;
            continue;
        }
        if (!valid.match(QString::fromLatin1(line)).hasMatch())
            ++torn;
        if (line.size() == lastLength)
            ++runs.last();
        else
            runs << 1;
        lastLength = line.size();
    }
    QVERIFY2(blank == 0 && torn == 0,
             qPrintable(QStringLiteral("%1 blank and %2 torn lines").arg(blank).arg(torn)));
    QCOMPARE(lines.size(), copies * rounds * rows);
    for (int run : runs)
        QVERIFY2(run % rows == 0, qPrintable(QStringLiteral("a stretch of %1 lines").arg(run)));
}

QTEST_MAIN(TestSaving)
#include "tst_saving.moc"
