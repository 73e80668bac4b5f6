#include <fcntl.h>
#include <sys/file.h>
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

// A small file system of its own, mounted for one test and gone after it.
// Needs root; `error` says why there is none.
struct ScratchMount {
    explicit ScratchMount(const QString &type)
    {
        if (!point.isValid() || !image.isValid()) {
            error = QStringLiteral("no temporary folder");
            return;
        }
        const QStringList make{QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("-m"), QStringLiteral("20"),
                               image.filePath(QStringLiteral("fs.img"))};
        QFile imageFile(image.filePath(QStringLiteral("fs.img")));
        const bool made = type == QLatin1String("tmpfs")
            ? QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"),
                                                          QStringLiteral("-o"), QStringLiteral("size=64k,mode=0700"),
                                                          QStringLiteral("zentrel-test"), point.path()})
                == 0
            : imageFile.open(QIODevice::WriteOnly) && imageFile.resize(8 << 20)
                && QProcess::execute(QStringLiteral("mkfs.ext4"), make) == 0
                && QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("loop"),
                                                               image.filePath(QStringLiteral("fs.img")), point.path()})
                    == 0;
        if (!made)
            error = QStringLiteral("cannot mount a %1 file system").arg(type);
    }
    ~ScratchMount()
    {
        if (error.isEmpty())
            QProcess::execute(QStringLiteral("umount"), {point.path()});
    }
    QString file(const QString &name) const { return point.filePath(name); }

    QTemporaryDir point;
    QTemporaryDir image;
    QString error;
};

// Sets or clears the append-only attribute (chattr +a); false if it cannot.
bool setAppendOnly(const QString &name, bool on)
{
    const int fd = open(QFile::encodeName(name).constData(), O_RDONLY | O_CLOEXEC);
    int flags = 0;
    const bool set = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0
        && (flags = on ? flags | FS_APPEND_FL : flags & ~FS_APPEND_FL, ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
    if (fd >= 0)
        close(fd);
    return set;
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
    void sizeLimitFailsBeforeWriting_data();
    void sizeLimitFailsBeforeWriting();
    void concurrentSaversKeepBatchesWhole_data();
    void concurrentSaversKeepBatchesWhole();
    void fullDiskFailsBeforeWriting();
    void savesThatFitGoThrough_data();
    void savesThatFitGoThrough();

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

// A batch beyond the file size limit is refused before its first byte (the
// write would be cut short, on an append-only file for good); the retry
// without the limit writes each row exactly once.
void TestSaving::sizeLimitFailsBeforeWriting_data()
{
    QTest::addColumn<QByteArray>("existing");
    QTest::addColumn<int>("room"); // bytes the limit lets in
    QTest::addRow("no room at all") << QByteArray("old line\n") << 0;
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

// Saves that fit are not refused for want of room that is there: a full disk
// where the file's last block has room, room only root may use (ext4's
// reserved blocks), append-only or not. Space a kill left reserved past the
// end is given back by the next save. A batch beyond the file size limit is
// refused before it starts, even where reserving space would not notice.
// Needs root, to mount small file systems here.
void TestSaving::savesThatFitGoThrough_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("appendOnly");
    QTest::addColumn<bool>("full");   // filled until f_bavail is 0
    QTest::addColumn<int>("leftover"); // bytes reserved past the end before the save
    QTest::addColumn<int>("limit");    // the file size limit, when set
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("fits");
    QTest::addColumn<bool>("shared"); // others may read the file: it is replaced where there is room
    QTest::addRow("full tmpfs, room in the file's last page")
        << "tmpfs" << false << true << 0 << 0 << 3 << true << false;
    QTest::addRow("full tmpfs, room in the last page, append-only")
        << "tmpfs" << true << true << 0 << 0 << 3 << true << false;
    // No room for a copy: closed to the others and appended to instead.
    QTest::addRow("full tmpfs, room in the last page, others may read it")
        << "tmpfs" << false << true << 0 << 0 << 3 << true << true;
    QTest::addRow("ext4, only root's reserved blocks free") << "ext4" << false << true << 0 << 0 << 100 << true << false;
    QTest::addRow("ext4, only root's reserved blocks free, append-only")
        << "ext4" << true << true << 0 << 0 << 100 << true << false;
    QTest::addRow("tmpfs, 32 KiB left reserved past the end")
        << "tmpfs" << false << false << 32768 << 0 << 3 << true << false;
    QTest::addRow("ext4, 1 MiB left reserved past the end")
        << "ext4" << false << false << 1048576 << 0 << 3 << true << false;
    QTest::addRow("ext4, append-only, beyond the size limit")
        << "ext4" << true << false << 0 << 900 << 100 << false << false;
}

void TestSaving::savesThatFitGoThrough()
{
    QFETCH(QString, type);
    QFETCH(bool, appendOnly);
    QFETCH(bool, full);
    QFETCH(int, leftover);
    QFETCH(int, limit);
    QFETCH(int, rows);
    QFETCH(bool, fits);
    QFETCH(bool, shared);
    if (geteuid() != 0)
        QSKIP("mounting a small file system needs root");
    ScratchMount scratch(type);
    if (!scratch.error.isEmpty())
        QSKIP(qPrintable(scratch.error));
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(scratch.point.path()));
    const QByteArray before("old line\n");
    writeFile(fileName, before);
    if (shared)
        QCOMPARE(chmod("Passwords.txt", 0644), 0);
    if (leftover > 0) {
        const int fd = open("Passwords.txt", O_WRONLY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        QCOMPARE(fallocate(fd, FALLOC_FL_KEEP_SIZE, before.size(), leftover), 0);
        close(fd);
    }
    struct statvfs room = {};
    if (full) {
        QFile filler(QStringLiteral("Filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(1024, 'x');
        while (statvfs(".", &room) == 0 && room.f_bavail > 0 && filler.write(block) == block.size()) {
        }
        while (filler.write("x", 1) == 1) {
            if (statvfs(".", &room) != 0 || room.f_bavail == 0)
                break;
        }
        QCOMPARE(statvfs(".", &room), 0);
    }
    const bool attributeSet = !appendOnly || setAppendOnly(fileName, true);

    PanelDriver p;
    p.generate(rows);
    struct rlimit original;
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &original), 0);
    struct rlimit limited = original;
    limited.rlim_cur = rlim_t(limit);
    QByteArray errorText;
    {
        TestSupport::StreamCapture errors(STDERR_FILENO);
        if (limit > 0)
            setrlimit(RLIMIT_FSIZE, &limited);
        p.click(p.saveAllButton);
        setrlimit(RLIMIT_FSIZE, &original);
        errorText = errors.text();
    }
    const QString message = p.message();
    const QByteArray after = fileBytes();
    struct stat info = {};
    stat("Passwords.txt", &info);
    if (appendOnly)
        setAppendOnly(fileName, false);
    QVERIFY(QDir::setCurrent(previous));

    QVERIFY2(attributeSet, "the file could not be made append-only");
    if (full)
        QVERIFY2(room.f_bavail == 0, qPrintable(QString::number(room.f_bavail)));
    if (fits) {
        QCOMPARE(message, saved);
        QCOMPARE(errorText, shared ? QByteArray("zentrel: Passwords.txt could be read by other users; now only you "
                                                "can read it.\n")
                                   : QByteArray());
        QCOMPARE(after, before + asLines(p.rows()));
        QCOMPARE(info.st_mode & 07777, mode_t(0600));
    } else {
        QCOMPARE(message, failed);
        QCOMPARE(errorText, QByteArray("zentrel: cannot save to Passwords.txt: cannot write: File too large\n"));
        QCOMPARE(after, before);
    }
    // Nothing more allocated than the blocks the bytes need.
    if (leftover > 0)
        QVERIFY2(qint64(info.st_blocks) * 512 < 16384, qPrintable(QString::number(qint64(info.st_blocks) * 512)));
}

QTEST_MAIN(TestSaving)
#include "tst_saving.moc"
