#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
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

using TestSupport::asLines;
using TestSupport::fileBytes;
using TestSupport::writeFile;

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
    void oldFileIsMadePrivate_data();
    void oldFileIsMadePrivate();
    void refusedFilesGetNothing_data();
    void refusedFilesGetNothing();
    void reasonToClosedPipeIsHarmless();
    void cutShortWriteIsUndone_data();
    void cutShortWriteIsUndone();
    void concurrentSaversKeepBatchesWhole_data();
    void concurrentSaversKeepBatchesWhole();
    void fullDiskFailsBeforeWriting();

private:
    QTemporaryDir workDir;
};

void TestSaving::initTestCase()
{
    TestSupport::failOnQtWarnings();
    // As the program does first thing: a file size limit must not kill the test.
    hardenProcess();
    // Fixtures are private, as the program leaves the file: no notice of that.
    umask(077);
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
            made << TestSupport::rowTexts(p.list).constLast();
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
    writeFile(fileName, "old line\nno line end");

    PanelDriver p;
    p.generate();
    p.clickRow(0);
    {
        // Only the save that finds the unfinished line says so.
        TestSupport::StreamCapture errors(STDERR_FILENO);
        p.click(p.saveButton);
        p.click(p.saveAllButton);
        QCOMPARE(errors.text(), QByteArray("zentrel: Passwords.txt ended in an unfinished line, as a save cut short "
                                           "leaves it; the new passwords start on a line of their own.\n"));
    }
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

// A file that earlier versions, `touch` or an editor left open to others is
// the owner's alone before the first new password goes in; one line says so.
void TestSaving::oldFileIsMadePrivate_data()
{
    QTest::addColumn<int>("mode");
    QTest::addRow("0644") << 0644;
    QTest::addRow("0640") << 0640;
    QTest::addRow("0602, others may only write") << 0602;
    QTest::addRow("0600, already private") << 0600;
    QTest::addRow("0400, read-only to its owner") << 0400;
}

void TestSaving::oldFileIsMadePrivate()
{
    QFETCH(int, mode);
    writeFile(fileName, "old line\n");
    QCOMPARE(chmod("Passwords.txt", mode_t(mode)), 0);
    // Root writes to a read-only file all the same.
    const bool writable = geteuid() == 0 || (mode & 0200) != 0;
    PanelDriver p;
    p.generate(2);
    TestSupport::StreamCapture errors(STDERR_FILENO);
    p.click(p.saveAllButton);
    QCOMPARE(p.message(), writable ? saved : failed);
    const QByteArray notice = (mode & 077) != 0
        ? "zentrel: Passwords.txt could be read by other users; now only you can read it.\n"
        : QByteArray();
    QVERIFY2(errors.text().startsWith(notice), errors.text().constData());
    struct stat info;
    QCOMPARE(stat("Passwords.txt", &info), 0);
    QCOMPARE(info.st_mode & 07777, mode_t(mode & 0700));
    QCOMPARE(fileBytes(), "old line\n" + (writable ? asLines(p.rows()) : QByteArray()));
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
    // Anyone who may read and write a file may give it a second name here.
    QTest::addRow("hard link to a file elsewhere") << "hard link" << 3 << 15
                                                   << QStringLiteral("has other hard links");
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
    } else if (fault == QLatin1String("hard link")) {
        writeFile(mine, mineBefore);
        QCOMPARE(link("Mine.txt", "Passwords.txt"), 0);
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
        TestSupport::StreamCapture errors(STDERR_FILENO);
        p.click(p.saveButton);
        QCOMPARE(p.message(), failed);
        p.click(p.saveAllButton);
        QCOMPARE(p.message(), failed);
        const QByteArray line = "zentrel: cannot save to Passwords.txt: " + reason.toLatin1() + '\n';
        QCOMPARE(errors.text(), line + line);
    }
    // Opening never blocks, and nothing waits for a reader, which would be
    // for ever: the bound leaves room for sanitizer builds on a busy machine.
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(p.enabled(), before);

    if (reader >= 0) {
        // End of file, with no writer left: nothing went in.
        char byte = 0;
        QCOMPARE(read(reader, &byte, 1), ssize_t(0));
        close(reader);
    }
    if (fault == QLatin1String("file of another user")) {
        QCOMPARE(fileBytes(fileName), mineBefore);
        QVERIFY(QFile::remove(fileName));
    } else if (fault == QLatin1String("directory")) {
        QVERIFY(QDir().rmdir(fileName));
    } else {
        QVERIFY(QFile::remove(fileName));
    }
    if (fault == QLatin1String("link to own file") || fault == QLatin1String("link of another user")
        || fault == QLatin1String("hard link"))
        QCOMPARE(fileBytes(mine), mineBefore);
    // Following the link would have created its target.
    QVERIFY(!QFile::exists(QStringLiteral("Elsewhere.txt")));

    // Gone: the next "Save All" writes every row once.
    p.generate();
    p.click(p.saveAllButton);
    QCOMPARE(p.message(), saved);
    QCOMPARE(fileBytes(), asLines(p.rows()));
    QCOMPARE(p.enabled(), before);
}

// Standard error is a pipe whose reader is gone (a pager that was quit): the
// reason for a failed save goes nowhere, and the program lives on with its rows.
void TestSaving::reasonToClosedPipeIsHarmless()
{
    QVERIFY(QDir().mkdir(fileName));
    PanelDriver p;
    p.generate(3);
    QString message;
    {
        TestSupport::StreamCapture gone(STDERR_FILENO);
        gone.dropReader();
        p.click(p.saveAllButton);
        message = p.message();
    }
    QCOMPARE(message, failed);

    QVERIFY(QDir().rmdir(fileName));
    p.click(p.saveAllButton);
    QCOMPARE(p.message(), saved);
    QCOMPARE(fileBytes(), asLines(p.rows()));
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
        TestSupport::StreamCapture errors(STDERR_FILENO);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
        p.click(p.saveAllButton);
        const QString firstMessage = p.message();
        if (room < 16)
            p.click(p.saveButton);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &original), 0);
        QCOMPARE(firstMessage, failed);
        QCOMPARE(p.message(), failed);
        QVERIFY2(errors.text().contains("\nzentrel: cannot save to Passwords.txt: cannot write: ")
                     || errors.text().startsWith("zentrel: cannot save to Passwords.txt: cannot write: "),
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

// A full disk under an append-only file (chattr +a), which cannot be cut back:
// the save fails before its first byte, and once there is room again the next
// one writes every row once. Needs root, to mount a small file system here.
void TestSaving::fullDiskFailsBeforeWriting()
{
    if (geteuid() != 0)
        QSKIP("mounting a small file system needs root");
    QTemporaryDir mountPoint;
    QVERIFY(mountPoint.isValid());
    const QByteArray where = QFile::encodeName(mountPoint.path());
    if (mount("zentrel-test", where.constData(), "tmpfs", 0, "size=64k,mode=0700") != 0)
        QSKIP(qPrintable(QStringLiteral("cannot mount a tmpfs: %1").arg(QString::fromLocal8Bit(strerror(errno)))));
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(mountPoint.path()));
    const QByteArray before("old line\n");
    writeFile(fileName, before);
    const int fd = open("Passwords.txt", O_RDONLY | O_CLOEXEC);
    int flags = 0;
    const bool appendOnly = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0
        && (flags |= FS_APPEND_FL, ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
    // Room for a page more: some 250 of the 1000 rows.
    writeFile(QStringLiteral("Filler"), QByteArray(64 * 1024 - 2 * 4096, 'x'));
    struct statvfs room;
    QCOMPARE(statvfs(".", &room), 0);
    const qint64 free = qint64(room.f_bavail) * qint64(room.f_frsize);

    PanelDriver p;
    p.generate(1000);
    QString firstMessage;
    QByteArray firstErrors;
    {
        TestSupport::StreamCapture errors(STDERR_FILENO);
        p.click(p.saveAllButton);
        firstMessage = p.message();
        firstErrors = errors.text();
    }
    const QByteArray afterFailure = fileBytes();
    QFile::remove(QStringLiteral("Filler"));
    p.click(p.saveAllButton);
    const QString secondMessage = p.message();
    const QByteArray afterRetry = fileBytes();

    if (appendOnly) {
        flags &= ~FS_APPEND_FL;
        ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    if (fd >= 0)
        close(fd);
    QVERIFY(QDir::setCurrent(previous));
    QCOMPARE(umount(where.constData()), 0);

    QVERIFY2(appendOnly, "the file could not be made append-only");
    QVERIFY2(free > 0 && free < 1000 * 16, qPrintable(QString::number(free)));
    QCOMPARE(firstMessage, failed);
    QCOMPARE(firstErrors,
             QByteArray("zentrel: cannot save to Passwords.txt: cannot reserve space: No space left on device\n"));
    QCOMPARE(afterFailure, before);
    QCOMPARE(secondMessage, saved);
    QCOMPARE(afterRetry, before + asLines(p.rows()));
}

QTEST_MAIN(TestSaving)
#include "tst_saving.moc"
