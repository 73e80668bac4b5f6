#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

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
    void sizeLimitFailsBeforeWriting_data();
    void sizeLimitFailsBeforeWriting();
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

// Which rows each click sends is the save queue's rule, tested on its own in
// tst_savequeue; these show the panel writing them, in order, into the real
// file, saying so, and leaving the buttons as they were.
// Steps: G generate, 0-9 click that row, S save, A save all, C clear, Z size 0,
// X the file is deleted behind the program's back.
// The file must hold the passwords named by `expected`: their numbers in the
// order they were generated.
void TestSaving::clickSequences_data()
{
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QList<int>>("expected");
    QTest::addRow("save, then save all") << "GGG1SA" << QList<int>{1, 0, 1, 2};
    QTest::addRow("clear, then save all from row 0") << "GGACGA" << QList<int>{0, 1, 2};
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

// A file that earlier versions, `touch` or an editor left open to others, by
// its mode or an access list, is the owner's alone once the first new password
// is in; one line says so. Someone else who opened it before the save, and
// holds its lock, neither stops the save nor reads a new password through
// that descriptor: the old file is replaced, not appended to.
void TestSaving::oldFileIsMadePrivate_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("acl"); // an entry for setfacl -m, or none
    QTest::addRow("0644") << 0644 << QString();
    QTest::addRow("0640") << 0640 << QString();
    QTest::addRow("0602, others may only write") << 0602 << QString();
    QTest::addRow("0600, readable by one more user through an access list") << 0600 << "u:65534:r";
    QTest::addRow("0600, already private") << 0600 << QString();
    QTest::addRow("0400, read-only to its owner") << 0400 << QString();
}

void TestSaving::oldFileIsMadePrivate()
{
    QFETCH(int, mode);
    QFETCH(QString, acl);
    const QByteArray before("old line\n");
    writeFile(fileName, before);
    QCOMPARE(chmod("Passwords.txt", mode_t(mode)), 0);
    if (!acl.isEmpty()) {
        const int status = QProcess::execute(QStringLiteral("setfacl"), {QStringLiteral("-m"), acl, fileName});
        QVERIFY2(status >= 0, "setfacl (Debian's acl package) is needed");
        // Exit status 1: a file system without access lists (setfacl says which).
        if (status != 0)
            QSKIP("no access list can be set here");
    }
    struct stat info;
    QCOMPARE(stat("Passwords.txt", &info), 0);
    // An access list's mask is what the group bits show.
    const bool shared = (info.st_mode & 077) != 0;
    QCOMPARE(shared, (mode & 077) != 0 || !acl.isEmpty());
    // As another user would, with `exec 3<Passwords.txt` and `flock -s 3`.
    const int early = open("Passwords.txt", O_RDONLY | O_CLOEXEC);
    QVERIFY(early >= 0);
    QCOMPARE(flock(early, LOCK_SH | LOCK_NB), 0);
    // Root writes to a read-only file all the same.
    const bool writable = geteuid() == 0 || (mode & 0200) != 0;
    PanelDriver p;
    p.generate(2);
    QElapsedTimer clock;
    QByteArray errorText;
    {
        TestSupport::StreamCapture errors(STDERR_FILENO);
        clock.start();
        p.click(p.saveAllButton);
        errorText = errors.text();
    }
    QByteArray seenEarly(4096, '\0');
    const ssize_t got = read(early, seenEarly.data(), size_t(seenEarly.size()));
    close(early);
    seenEarly.resize(int(qMax<ssize_t>(got, 0)));
    // The shared lock holds back saves to a private file only, whose lock only
    // the owner's programs can have taken.
    const bool waited = !shared && writable;
    QCOMPARE(p.message(), writable && !waited ? saved : failed);
    const QByteArray notice = shared
        ? "zentrel: Passwords.txt could be read by other users; now only you can read it.\n"
        : QByteArray();
    QVERIFY2(errorText.startsWith(notice), errorText.constData());
    QVERIFY2(waited == (clock.elapsed() > 1500), qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(stat("Passwords.txt", &info), 0);
    QCOMPARE(info.st_mode & 07777, mode_t(mode & 0700));
    const QByteArray after = before + (writable && !waited ? asLines(p.rows()) : QByteArray());
    QCOMPARE(fileBytes(), after);
    QCOMPARE(seenEarly, shared ? before : after);
    if (waited) {
        p.click(p.saveAllButton);
        QCOMPARE(p.message(), saved);
        QCOMPARE(fileBytes(), before + asLines(p.rows()));
    }
}

// Whatever stands in the file's place that is not the user's own regular file
// gets nothing, and the rows stay pending for when it is gone: the panel says
// so, with the reason on standard error. tst_passwordfile has every kind.
void TestSaving::refusedFilesGetNothing_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("reason");
    QTest::addRow("directory") << "directory" << QStringLiteral("not a regular file");
    QTest::addRow("link to the user's own file") << "link to own file" << QStringLiteral("is a symbolic link");
}

void TestSaving::refusedFilesGetNothing()
{
    QFETCH(QString, fault);
    QFETCH(QString, reason);

    const QString mine = QStringLiteral("Mine.txt");
    const QByteArray mineBefore("my own line\n");
    if (fault == QLatin1String("directory")) {
        QVERIFY(QDir().mkdir(fileName));
    } else {
        writeFile(mine, mineBefore);
        QVERIFY(QFile::link(mine, fileName));
    }

    PanelDriver p;
    p.generate(3);
    p.clickRow(1);
    const QString before = p.enabled();
    {
        TestSupport::StreamCapture errors(STDERR_FILENO);
        p.click(p.saveButton);
        QCOMPARE(p.message(), failed);
        p.click(p.saveAllButton);
        QCOMPARE(p.message(), failed);
        const QByteArray line = "zentrel: cannot save to Passwords.txt: " + reason.toLatin1() + '\n';
        QCOMPARE(errors.text(), line + line);
    }
    QCOMPARE(p.enabled(), before);

    if (fault == QLatin1String("directory")) {
        QVERIFY(QDir().rmdir(fileName));
    } else {
        QVERIFY(QFile::remove(fileName));
        QCOMPARE(fileBytes(mine), mineBefore);
    }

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

// A batch beyond the file size limit is refused before its first byte: the
// panel says so, with the notice of an unfinished line where there was one,
// and keeps the rows; the retry without the limit writes each row exactly
// once. tst_passwordfile has the file's side of it.
void TestSaving::sizeLimitFailsBeforeWriting_data()
{
    QTest::addColumn<QByteArray>("existing");
    QTest::addColumn<int>("room"); // bytes the limit lets in
    QTest::addRow("room for part of a password") << QByteArray("old line\n") << 100;
    QTest::addRow("room for the line end only") << QByteArray("unfinished") << 1;
}

void TestSaving::sizeLimitFailsBeforeWriting()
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
        // Each click's lines: the notice of an unfinished last line, then the refusal.
        const QByteArray notice = existing.endsWith('\n')
            ? QByteArray()
            : "zentrel: Passwords.txt ended in an unfinished line, as a save cut short leaves it; the new "
              "passwords start on a line of their own.\n";
        const QByteArray click = notice + "zentrel: cannot save to Passwords.txt: cannot write: File too large\n";
        QCOMPARE(errors.text(), room < 16 ? click + click : click);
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
// their lines apart by length. They keep apart through a lock in the user's
// runtime folder; without one, through the file's own lock and, for a new
// file, by linking it only where no other copy did. A shared file whose lock
// a reader holds is replaced by the first save and appended to after it.
void TestSaving::concurrentSaversKeepBatchesWhole_data()
{
    QTest::addColumn<int>("copies");
    QTest::addColumn<int>("rounds");
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("runtimeFolder");
    QTest::addColumn<bool>("sharedAndLocked");
    QTest::addRow("two copies, one batch of 20000") << 2 << 1 << 20000 << true << false;
    QTest::addRow("three copies, five rounds of 1200") << 3 << 5 << 1200 << true << false;
    // Many meetings of small batches: the race that blanks lines is narrow.
    QTest::addRow("three copies, 200 rounds of 100") << 3 << 200 << 100 << true << false;
    QTest::addRow("three copies without a runtime folder, 30 rounds of 100") << 3 << 30 << 100 << false << false;
    QTest::addRow("two copies, a shared file a reader keeps locked") << 2 << 3 << 600 << true << true;
}

void TestSaving::concurrentSaversKeepBatchesWhole()
{
    QFETCH(int, copies);
    QFETCH(int, rounds);
    QFETCH(int, rows);
    QFETCH(bool, runtimeFolder);
    QFETCH(bool, sharedAndLocked);
    const QString helper = QCoreApplication::applicationDirPath() + QStringLiteral("/saveall_helper");
    for (const QString &name : QDir().entryList({QStringLiteral("round-*")}, QDir::Files))
        QFile::remove(name);
    const QByteArray before("old line\n");
    int reader = -1;
    if (sharedAndLocked) {
        writeFile(fileName, before);
        QCOMPARE(chmod("Passwords.txt", 0644), 0);
        reader = open("Passwords.txt", O_RDONLY | O_CLOEXEC);
        QVERIFY(reader >= 0);
        QCOMPARE(flock(reader, LOCK_SH | LOCK_NB), 0);
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!runtimeFolder)
        environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    QList<QProcess *> savers;
    for (int copy = 0; copy < copies; ++copy) {
        auto *saver = new QProcess(this);
        saver->setProcessEnvironment(environment);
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
    QByteArray seenByReader(64, '\0');
    if (reader >= 0) {
        seenByReader.resize(int(qMax<ssize_t>(read(reader, seenByReader.data(), size_t(seenByReader.size())), 0)));
        close(reader);
    }
    QVERIFY(allSaved);

    QByteArray bytes = fileBytes();
    if (sharedAndLocked) {
        QCOMPARE(seenByReader, before);
        QVERIFY(bytes.startsWith(before));
        bytes.remove(0, before.size());
        struct stat info;
        QCOMPARE(stat("Passwords.txt", &info), 0);
        QCOMPARE(info.st_mode & 07777, mode_t(0600));
    }
    QList<QByteArray> lines = bytes.split('\n');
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
