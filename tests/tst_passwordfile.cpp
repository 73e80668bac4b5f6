// The password file's own rules on Linux, through appendLines itself: what is
// refused, the file size limit, a full disk and append-only files. The panel
// tests show only that the panel reports what this code says.
#include <fcntl.h>
#include <malloc.h>
#include <sys/file.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include "hardening.h"
#include "passwordfile.h"
#include "savestop.h"
#include "standins.h"
#include "testsupport.h"

namespace {

const QString fileName = QStringLiteral("Passwords.txt");
const char path[] = "Passwords.txt";

// A user id that is not ours, for files "another user" owns.
const uid_t otherUser = 65534;

using Lines = std::vector<std::string>;
using StandIns::SyncFault;
using TestSupport::fileBytes;
using TestSupport::writeFile;

// `count` passwords of `length` characters, each a different one.
Lines passwords(int count, int length)
{
    Lines made;
    for (int i = 0; i < count; ++i) {
        std::string password(std::size_t(length), 'a' + char(i % 26));
        const std::string number = std::to_string(i);
        password.replace(0, std::min(number.size(), password.size()), number, 0, password.size());
        made.push_back(password);
    }
    return made;
}

// The lines as the file holds them.
QByteArray asLines(const Lines &lines)
{
    QByteArray bytes;
    for (const std::string &line : lines)
        bytes += QByteArray::fromStdString(line) + '\n';
    return bytes;
}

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

    QTemporaryDir point;
    QTemporaryDir image;
    QString error;
};

// The process's file size limit set to `bytes` while it lives.
struct SizeLimit {
    explicit SizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &original);
        struct rlimit limited = original;
        limited.rlim_cur = bytes;
        set = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~SizeLimit() { setrlimit(RLIMIT_FSIZE, &original); }

    struct rlimit original = {};
    bool set = false;
};

// Set, every block of memory freed is searched for this text.
std::atomic<bool> watchFreed{false};
const char freedMarker[] = "old line ";
std::atomic<int> freedWithMarker{0};

void lookAtFreed(void *block, std::size_t size)
{
    if (block && watchFreed && memmem(block, size, freedMarker, sizeof freedMarker - 1))
        ++freedWithMarker;
}

} // namespace

// The program's buffers are freed here while a test watches: what they held
// must be gone by then. Allocated here too, so that new and delete pair up
// under the address sanitizer as well.
void *operator new(std::size_t size)
{
    if (void *block = std::malloc(size ? size : 1))
        return block;
    throw std::bad_alloc();
}

void *operator new[](std::size_t size)
{
    return operator new(size);
}

void operator delete(void *block) noexcept
{
    lookAtFreed(block, block ? malloc_usable_size(block) : 0);
    std::free(block);
}

void operator delete(void *block, std::size_t size) noexcept
{
    lookAtFreed(block, size);
    std::free(block);
}

void operator delete[](void *block) noexcept
{
    operator delete(block);
}

void operator delete[](void *block, std::size_t size) noexcept
{
    operator delete(block, size);
}

class TestPasswordFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void refusedFilesGetNothing_data();
    void refusedFilesGetNothing();
    void filesLookingForeignAreRefused();
    void sizeLimitFailsBeforeWriting_data();
    void sizeLimitFailsBeforeWriting();
    void fullDiskFailsBeforeWriting_data();
    void fullDiskFailsBeforeWriting();
    void savesThatFitGoThrough_data();
    void savesThatFitGoThrough();
    void failureAfterWritingIsUndone_data();
    void failureAfterWritingIsUndone();
    void failedSaveRemovesOnlyItsOwnFile_data();
    void failedSaveRemovesOnlyItsOwnFile();
    void foldersThatLimitNewFiles_data();
    void foldersThatLimitNewFiles();
    void sharedFileCopiedWithoutTheKernel();
    void fileMadeMeanwhileIsAppendedTo_data();
    void fileMadeMeanwhileIsAppendedTo();
    void fileSwappedInDuringReplacementIsKept();
    void userLockKeepsReplacementsApart();
    void copiesTakeTurnsWhateverTheirRuntimeFolder_data();
    void copiesTakeTurnsWhateverTheirRuntimeFolder();
    void replacementKeepsGroupAndAttributes();
    void linesAppendedDuringTheCopyAreKept_data();
    void linesAppendedDuringTheCopyAreKept();
    void temporaryNameTakenMeanwhileIsLeftAlone_data();
    void temporaryNameTakenMeanwhileIsLeftAlone();
    void userLockOnlyInAPrivateRuntimeFolder_data();
    void userLockOnlyInAPrivateRuntimeFolder();
    void leftoversOfADeadSaveAreRemoved_data();
    void leftoversOfADeadSaveAreRemoved();
    void unsyncedFolderIsANotice_data();
    void unsyncedFolderIsANotice();
    void stoppedAppendTakesBackOnlyItsOwnLines_data();
    void stoppedAppendTakesBackOnlyItsOwnLines();

private:
    QTemporaryDir workDir;
};

void TestPasswordFile::initTestCase()
{
    TestSupport::failOnQtWarnings();
    // As the program does first thing: a file size limit must not kill the test.
    hardenProcess();
    // Fixtures are private, as the program leaves the file: no notice of that.
    umask(077);
    QVERIFY(workDir.isValid());
    QVERIFY(QDir::setCurrent(workDir.path()));
}

void TestPasswordFile::init()
{
    QFile::remove(fileName);
    QDir().rmdir(fileName);
    QFile::remove(QStringLiteral("Mine.txt"));
    QFile::remove(QStringLiteral("Elsewhere.txt"));
    QFile::remove(QStringLiteral("Moved.txt"));
}

// Whatever stands in the file's place that is not the user's own regular file
// gets nothing, at once, and says why; once it is gone, the file is made.
void TestPasswordFile::refusedFilesGetNothing_data()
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

void TestPasswordFile::refusedFilesGetNothing()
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
        QCOMPARE(mkfifo(path, fault == QLatin1String("pipe") ? 0600 : 0200), 0);
        if (fault == QLatin1String("pipe"))
            QVERIFY((reader = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC)) >= 0);
    } else if (fault == QLatin1String("socket")) {
        QVERIFY(bindSocket(path));
    } else if (fault == QLatin1String("link to /dev/null") || fault == QLatin1String("link to /dev/full")) {
        QVERIFY(QFile::link(fault.mid(8), fileName));
    } else if (fault == QLatin1String("dangling link")) {
        QVERIFY(QFile::link(QStringLiteral("Elsewhere.txt"), fileName));
    } else if (fault == QLatin1String("hard link")) {
        writeFile(mine, mineBefore);
        QCOMPARE(link("Mine.txt", path), 0);
    } else if (fault == QLatin1String("file of another user")) {
        writeFile(fileName, mineBefore);
        QVERIFY(chmod(path, 0666) == 0 && chown(path, otherUser, otherUser) == 0);
    } else {
        writeFile(mine, mineBefore);
        QVERIFY(QFile::link(mine, fileName));
        if (fault == QLatin1String("link of another user"))
            QCOMPARE(lchown(path, otherUser, otherUser), 0);
    }

    const Lines lines = passwords(rows, length);
    QElapsedTimer clock;
    clock.start();
    std::string why;
    unsigned notices = 0;
    QVERIFY(!appendLines(path, lines, &why, &notices));
    QCOMPARE(QString::fromStdString(why), reason);
    QCOMPARE(notices, 0u);
    // Opening never blocks, and nothing waits for a reader, which would be
    // for ever: the bound leaves room for sanitizer builds on a busy machine.
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));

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
        || fault == QLatin1String("hard link")) {
        QCOMPARE(fileBytes(mine), mineBefore);
        QVERIFY(QFile::remove(mine));
    }
    // Following the link would have created its target.
    QVERIFY(!QFile::exists(QStringLiteral("Elsewhere.txt")));
    // Nothing left behind under a temporary name either.
    QCOMPARE(QDir().entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());

    // Gone: the next save makes the file and writes every line once.
    QVERIFY(appendLines(path, lines));
    QCOMPARE(fileBytes(), asLines(lines));
}

// Where every file looks like someone else's (a network file system that
// maps no owners), an existing file is refused and left as it was, and a new
// one is refused before it gets its name; the owner's own file is appended to.
void TestPasswordFile::filesLookingForeignAreRefused()
{
    writeFile(fileName, "theirs\n");
    std::string why;
    StandIns::foreignOwner = true;
    const bool saved = appendLines(path, {"lost"}, &why);
    QFile::remove(QStringLiteral("Elsewhere.txt"));
    std::string whyNew;
    const bool savedNew = appendLines("Elsewhere.txt", {"lost"}, &whyNew);
    StandIns::foreignOwner = false;
    QVERIFY(!saved);
    QCOMPARE(why, std::string("owned by another user"));
    QCOMPARE(fileBytes(), QByteArray("theirs\n"));
    QVERIFY(!savedNew);
    QCOMPARE(whyNew, std::string("owned by another user"));
    QVERIFY(!QFile::exists(QStringLiteral("Elsewhere.txt")));
    QVERIFY(appendLines(path, {"mine"}));
    QCOMPARE(fileBytes(), QByteArray("theirs\nmine\n"));
}

// A batch beyond the file size limit is refused before its first byte (the
// write would be cut short, on an append-only file for good); the retry
// without the limit writes each line exactly once.
void TestPasswordFile::sizeLimitFailsBeforeWriting_data()
{
    QTest::addColumn<QByteArray>("existing");
    QTest::addColumn<int>("room"); // bytes the limit lets in
    QTest::addColumn<int>("mode");
    QTest::addRow("no file, no room") << QByteArray() << 0 << 0600;
    QTest::addRow("no room at all") << QByteArray("old line\n") << 0 << 0600;
    QTest::addRow("room for part of a password") << QByteArray("old line\n") << 100 << 0600;
    QTest::addRow("room for the line end only") << QByteArray("unfinished") << 1 << 0600;
    // The file and the batch together count, not the batch alone.
    QTest::addRow("room for the passwords alone") << QByteArray(2000, 'o') + '\n' << 100 << 0600;
    // Replaced: the copy holds the old lines as well as the new ones.
    QTest::addRow("shared, room for the passwords alone") << QByteArray(2000, 'o') + '\n' << 100 << 0644;
}

void TestPasswordFile::sizeLimitFailsBeforeWriting()
{
    QFETCH(QByteArray, existing);
    QFETCH(int, room);
    QFETCH(int, mode);

    if (!existing.isEmpty()) {
        writeFile(fileName, existing);
        QCOMPARE(chmod(path, mode_t(mode)), 0);
    }
    const Lines lines = passwords(20, 15);
    const bool unfinished = !existing.isEmpty() && !existing.endsWith('\n');
    // A single line too, where even that has no room.
    std::vector<Lines> batches{lines};
    if (room < 16)
        batches.push_back({lines.front()});
    for (const Lines &batch : batches) {
        std::string why;
        unsigned notices = 0;
        bool saved = true;
        {
            SizeLimit limit(rlim_t(existing.size() + room));
            QVERIFY(limit.set);
            StandIns::bytesWritten = 0;
            StandIns::countWrites = true;
            saved = appendLines(path, batch, &why, &notices);
            StandIns::countWrites = false;
        }
        QVERIFY(!saved);
        // Refused before the first byte, not cut short and undone.
        QCOMPARE(StandIns::bytesWritten.load(), 0L);
        QCOMPARE(why, std::string("cannot write: File too large"));
        QCOMPARE(notices & NoticeUnfinishedLine, unfinished ? unsigned(NoticeUnfinishedLine) : 0u);
        QCOMPARE(fileBytes(), existing.isEmpty() ? QByteArray("(no file)") : existing);
    }
    QCOMPARE(QDir().entryList(QDir::Files | QDir::Hidden), existing.isEmpty() ? QStringList() : QStringList{fileName});

    QVERIFY(appendLines(path, lines));
    QCOMPARE(fileBytes(), existing + (unfinished ? "\n" : "") + asLines(lines));
}

// A full disk under an append-only file (chattr +a), which cannot be cut back:
// the save fails before its first byte and before it takes any block (ext4
// keeps what a refused reservation got), and once there is room again the
// next one writes every line once. Needs root, to mount a small file system.
// On ext4 the saves run as an ordinary user: root's count of free blocks
// takes in ext4's own reserve, which no one may use.
void TestPasswordFile::fullDiskFailsBeforeWriting_data()
{
    QTest::addColumn<QString>("type");
    QTest::addRow("tmpfs, as root") << "tmpfs";
    QTest::addRow("ext4, as an ordinary user") << "ext4";
}

void TestPasswordFile::fullDiskFailsBeforeWriting()
{
    QFETCH(QString, type);
    if (geteuid() != 0)
        QSKIP("mounting a small file system needs root");
    ScratchMount scratch(type);
    if (!scratch.error.isEmpty())
        QSKIP(qPrintable(scratch.error));
    const bool asUser = type == QLatin1String("ext4");
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(scratch.point.path()));
    const QByteArray before("old line\n");
    writeFile(fileName, before);
    if (asUser)
        QVERIFY(chown(".", otherUser, otherUser) == 0 && chown(path, otherUser, otherUser) == 0);
    const bool appendOnly = setAppendOnly(fileName, true);
    // Room for two pages more: some 500 of the 1000 lines.
    struct statvfs room;
    QFile filler(QStringLiteral("Filler"));
    QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    const QByteArray block(4096, 'x');
    while (statvfs(".", &room) == 0 && (asUser ? room.f_bavail : room.f_bfree) * room.f_frsize > 2 * 4096
           && filler.write(block) == block.size()) {
    }
    filler.close();
    QCOMPARE(statvfs(".", &room), 0);
    const qint64 free = qint64(asUser ? room.f_bavail : room.f_bfree) * qint64(room.f_frsize);
    struct stat info = {};
    QCOMPARE(stat(path, &info), 0);
    const blkcnt_t blocksBefore = info.st_blocks;

    const Lines lines = passwords(1000, 15);
    // Saves in a child process that runs as the ordinary user, where asked.
    const auto save = [&](std::string &why) {
        if (!asUser)
            return appendLines(path, lines, &why);
        int ends[2];
        if (pipe(ends) != 0)
            return false;
        const pid_t child = fork();
        if (child == 0) {
            close(ends[0]);
            const bool saved = setgid(otherUser) == 0 && setuid(otherUser) == 0 && appendLines(path, lines, &why);
            const ssize_t told = write(ends[1], why.data(), why.size());
            _exit(saved && told >= 0 ? 0 : 1);
        }
        close(ends[1]);
        char text[256];
        const ssize_t got = child > 0 ? read(ends[0], text, sizeof text) : -1;
        close(ends[0]);
        why.assign(text, std::size_t(qMax<ssize_t>(got, 0)));
        int status = 0;
        return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };
    std::string why;
    const bool firstSaved = save(why);
    const QByteArray afterFailure = fileBytes();
    stat(path, &info);
    const blkcnt_t blocksAfterFailure = info.st_blocks;
    QFile::remove(QStringLiteral("Filler"));
    std::string whyNot;
    const bool secondSaved = save(whyNot);
    const QByteArray afterRetry = fileBytes();
    if (appendOnly)
        setAppendOnly(fileName, false);
    QVERIFY(QDir::setCurrent(previous));

    QVERIFY2(appendOnly, "the file could not be made append-only");
    QVERIFY2(free > 0 && free < 1000 * 16, qPrintable(QString::number(free)));
    QVERIFY(!firstSaved);
    QCOMPARE(why, std::string("cannot reserve space: No space left on device"));
    QCOMPARE(afterFailure, before);
    QCOMPARE(qint64(blocksAfterFailure), qint64(blocksBefore));
    QVERIFY2(secondSaved, whyNot.c_str());
    QCOMPARE(afterRetry, before + asLines(lines));
}

// Saves that fit are not refused for want of room that is there: a full disk
// where the file's last block has room, room only root may use (ext4's
// reserved blocks), append-only or not. Space a kill left reserved past the
// end is given back by the next save. A batch beyond the file size limit is
// refused before it starts, even where reserving space would not notice.
// Needs root, to mount small file systems here.
void TestPasswordFile::savesThatFitGoThrough_data()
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

void TestPasswordFile::savesThatFitGoThrough()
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
        QCOMPARE(chmod(path, 0644), 0);
    if (leftover > 0) {
        const int fd = open(path, O_WRONLY | O_CLOEXEC);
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

    const Lines lines = passwords(rows, 15);
    std::string why;
    unsigned notices = 0;
    bool saved = false;
    if (limit > 0) {
        SizeLimit limited{rlim_t(limit)};
        QVERIFY(limited.set);
        saved = appendLines(path, lines, &why, &notices);
    } else {
        saved = appendLines(path, lines, &why, &notices);
    }
    const QByteArray after = fileBytes();
    struct stat info = {};
    stat(path, &info);
    if (appendOnly)
        setAppendOnly(fileName, false);
    QVERIFY(QDir::setCurrent(previous));

    QVERIFY2(attributeSet, "the file could not be made append-only");
    if (full)
        QVERIFY2(room.f_bavail == 0, qPrintable(QString::number(room.f_bavail)));
    if (fits) {
        QVERIFY2(saved, why.c_str());
        QCOMPARE(notices, shared ? unsigned(NoticeMadePrivate) : 0u);
        QCOMPARE(after, before + asLines(lines));
        QCOMPARE(info.st_mode & 07777, mode_t(0600));
    } else {
        QVERIFY(!saved);
        QCOMPARE(why, std::string("cannot write: File too large"));
        QCOMPARE(after, before);
    }
    // Nothing more allocated than the blocks the bytes need.
    if (leftover > 0)
        QVERIFY2(qint64(info.st_blocks) * 512 < 16384, qPrintable(QString::number(qint64(info.st_blocks) * 512)));
}

// The bytes went in, then the sync or the close failed: the file is cut back
// to what it was, and says why; the next save writes each line once.
void TestPasswordFile::failureAfterWritingIsUndone_data()
{
    QTest::addColumn<int>("failure");
    QTest::addColumn<QByteArray>("reason");
    QTest::addRow("sync fails") << int(SyncFault::Fail) << QByteArray("cannot sync: Read-only file system");
    QTest::addRow("close fails") << int(SyncFault::FailClose) << QByteArray("cannot close: Input/output error");
}

void TestPasswordFile::failureAfterWritingIsUndone()
{
    QFETCH(int, failure);
    QFETCH(QByteArray, reason);
    const QByteArray before("kept line\nunfinished");
    writeFile(fileName, before);
    const Lines lines = passwords(5, 15);
    std::string why;
    unsigned notices = 0;
    StandIns::syncFault = static_cast<SyncFault>(failure);
    const bool saved = appendLines(path, lines, &why, &notices);
    const bool used = StandIns::syncFault == SyncFault::None && !StandIns::closeFailsNext;
    StandIns::syncFault = SyncFault::None;
    StandIns::closeFailsNext = false;
    QVERIFY(used);
    QVERIFY(!saved);
    QCOMPARE(QByteArray::fromStdString(why), reason);
    QCOMPARE(notices, unsigned(NoticeUnfinishedLine));
    QCOMPARE(fileBytes(), before);

    QVERIFY(appendLines(path, lines));
    QCOMPARE(fileBytes(), before + '\n' + asLines(lines));
}

// A save that fails leaves no file of its own making behind (a new file gets
// its name only once it is complete, so there is nothing to take away), and
// never takes away one it did not make: one that was there before, empty or
// not, one that someone else made between the look and the write, or one
// that someone put in the file's place during the save.
void TestPasswordFile::failedSaveRemovesOnlyItsOwnFile_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<bool>("fileAfter");
    QTest::addColumn<QByteArray>("reason");
    QTest::addColumn<bool>("unnamed"); // whether the file system makes unnamed files
    const QByteArray foreign("owned by another user");
    const QByteArray sync("cannot sync: Read-only file system");
    for (const bool unnamed : {true, false}) {
        const char *how = unnamed ? "" : ", under a temporary name";
        QTest::addRow("made by the save%s, refused as someone else's", how)
            << "none" << "foreign" << false << foreign << unnamed;
        QTest::addRow("there before%s, refused as someone else's", how)
            << "line" << "foreign" << true << foreign << unnamed;
        QTest::addRow("made by the save%s, sync fails", how) << "none" << "sync" << false << sync << unnamed;
        QTest::addRow("there before and empty%s, sync fails", how) << "empty" << "sync" << true << sync << unnamed;
        QTest::addRow("made by someone else after the look%s, sync fails", how)
            << "raced" << "sync" << true << sync << unnamed;
        QTest::addRow("made by the save%s, its name taken during it", how)
            << "none" << "swap" << true << sync << unnamed;
    }
}

void TestPasswordFile::failedSaveRemovesOnlyItsOwnFile()
{
    QFETCH(QString, before);
    QFETCH(QString, failure);
    QFETCH(bool, fileAfter);
    QFETCH(QByteArray, reason);
    QFETCH(bool, unnamed);
    const QByteArray content = before == QLatin1String("line") ? QByteArray("kept line\n") : QByteArray();
    if (before == QLatin1String("line") || before == QLatin1String("empty"))
        writeFile(fileName, content);
    std::string why;
    if (before == QLatin1String("raced"))
        StandIns::createAfterLook = path;
    StandIns::noUnnamedFiles = !unnamed;
    if (failure == QLatin1String("foreign"))
        StandIns::foreignOwner = true;
    else
        StandIns::syncFault = failure == QLatin1String("swap") ? SyncFault::SwapNameAndFail : SyncFault::Fail;
    const bool saved = appendLines(path, passwords(3, 15), &why);
    StandIns::foreignOwner = false;
    StandIns::noUnnamedFiles = false;
    const bool used = StandIns::syncFault == SyncFault::None && StandIns::createAfterLook.empty();
    StandIns::syncFault = SyncFault::None;
    StandIns::createAfterLook.clear();
    QVERIFY(used);
    QVERIFY(!saved);
    QCOMPARE(QByteArray::fromStdString(why), reason);
    QCOMPARE(QFile::exists(fileName), fileAfter);
    if (fileAfter)
        QCOMPARE(fileBytes(), content);
    // Nor a temporary name.
    QCOMPARE(QDir().entryList(QDir::Files | QDir::Hidden), fileAfter ? QStringList{fileName} : QStringList());
}

// Where the file system makes no unnamed files, a new file and the copy that
// replaces a shared one are written under a private temporary name, which is
// gone once the save is done. In a folder that takes no new file from the
// user, a shared file cannot be replaced: it is closed to the others and
// appended to.
void TestPasswordFile::foldersThatLimitNewFiles_data()
{
    QTest::addColumn<int>("mode"); // of the file there before, or 0 for none
    QTest::addColumn<bool>("closed"); // the folder takes no new file at all
    QTest::addRow("no unnamed files, new file") << 0 << false;
    QTest::addRow("no unnamed files, shared file replaced") << 0644 << false;
    QTest::addRow("closed folder, shared file appended to") << 0644 << true;
}

void TestPasswordFile::foldersThatLimitNewFiles()
{
    QFETCH(int, mode);
    QFETCH(bool, closed);
    const QByteArray before = mode ? QByteArray("old line\n") : QByteArray();
    if (mode) {
        writeFile(fileName, before);
        QCOMPARE(chmod(path, mode_t(mode)), 0);
    }
    // Someone who opened the file before the save reads only what it held
    // where it was replaced, and the new lines too where it was appended to.
    const int early = mode ? open(path, O_RDONLY | O_CLOEXEC) : -1;
    const Lines lines = passwords(3, 15);
    std::string why;
    unsigned notices = 0;
    std::atomic<bool> &limit = closed ? StandIns::folderClosed : StandIns::noUnnamedFiles;
    limit = true;
    const bool saved = appendLines(path, lines, &why, &notices);
    limit = false;
    QVERIFY2(saved, why.c_str());
    QCOMPARE(notices, mode ? unsigned(NoticeMadePrivate) : 0u);
    QCOMPARE(fileBytes(), before + asLines(lines));
    if (early >= 0) {
        QByteArray seen(4096, '\0');
        seen.resize(int(qMax<ssize_t>(read(early, seen.data(), size_t(seen.size())), 0)));
        close(early);
        QCOMPARE(seen, closed ? before + asLines(lines) : before);
    }
    struct stat info;
    QCOMPARE(stat(path, &info), 0);
    QCOMPARE(info.st_mode & 07777, mode_t(0600));
    QCOMPARE(QDir().entryList(QDir::Files | QDir::Hidden), QStringList{fileName});
}

// Where the kernel cannot copy (another file system, an old kernel), a shared
// file is replaced all the same, its old content copied through a buffer of
// our own, in several parts when it is large, and wiped before it is freed.
void TestPasswordFile::sharedFileCopiedWithoutTheKernel()
{
    QByteArray before;
    for (int line = 0; line < 20000; ++line)
        before += "old line " + QByteArray::number(line) + '\n';
    writeFile(fileName, before);
    QCOMPARE(chmod(path, 0644), 0);
    const int early = open(path, O_RDONLY | O_CLOEXEC);
    QVERIFY(early >= 0);
    const Lines lines = passwords(3, 15);
    unsigned notices = 0;
    StandIns::noKernelCopy = true;
    freedWithMarker = 0;
    watchFreed = true;
    const bool saved = appendLines(path, lines, nullptr, &notices);
    watchFreed = false;
    StandIns::noKernelCopy = false;
    // The buffer the old lines went through was wiped before it was freed.
    QCOMPARE(freedWithMarker.load(), 0);
    struct stat old;
    QCOMPARE(fstat(early, &old), 0);
    close(early);
    QVERIFY(saved);
    QCOMPARE(notices, unsigned(NoticeMadePrivate));
    QCOMPARE(fileBytes(), before + asLines(lines));
    // Replaced, not appended to: the file opened before keeps its old size.
    QCOMPARE(qint64(old.st_size), qint64(before.size()));
    struct stat info;
    QCOMPARE(stat(path, &info), 0);
    QCOMPARE(info.st_mode & 07777, mode_t(0600));
}

// Someone else makes the file while the save writes a new one: the new one
// never takes the name from it; the save goes round and appends to theirs.
void TestPasswordFile::fileMadeMeanwhileIsAppendedTo_data()
{
    QTest::addColumn<bool>("unnamed"); // whether the file system makes unnamed files
    QTest::addRow("unnamed new file") << true;
    QTest::addRow("new file under a temporary name") << false;
}

void TestPasswordFile::fileMadeMeanwhileIsAppendedTo()
{
    QFETCH(bool, unnamed);
    const Lines lines = passwords(3, 15);
    std::string why;
    StandIns::createdContent = "theirs\n";
    StandIns::createAfterLook = path;
    StandIns::noUnnamedFiles = !unnamed;
    const bool saved = appendLines(path, lines, &why);
    StandIns::noUnnamedFiles = false;
    const bool used = StandIns::createAfterLook.empty();
    StandIns::createAfterLook.clear();
    StandIns::createdContent.clear();
    QVERIFY(used);
    QVERIFY2(saved, why.c_str());
    QCOMPARE(fileBytes(), "theirs\n" + asLines(lines));
    QCOMPARE(QDir().entryList(QDir::Files | QDir::Hidden), QStringList{fileName});
}

// A shared file is moved away while the save writes the file that replaces
// it, and a file of someone else's comes under its name: that one is not
// replaced. The save fails, saying why, and the moved file is as it was.
void TestPasswordFile::fileSwappedInDuringReplacementIsKept()
{
    const QByteArray before("old line\n");
    writeFile(fileName, before);
    QCOMPARE(chmod(path, 0644), 0);
    std::string why;
    StandIns::syncFault = SyncFault::SwapName;
    const bool saved = appendLines(path, passwords(3, 15), &why);
    const bool used = StandIns::syncFault == SyncFault::None;
    StandIns::syncFault = SyncFault::None;
    QVERIFY(used);
    QVERIFY(!saved);
    QCOMPARE(why, std::string("replaced by another file during the save"));
    QCOMPARE(fileBytes(), QByteArray());
    QCOMPARE(fileBytes(QStringLiteral("Moved.txt")), before);
    QCOMPARE(QDir().entryList(QDir::Files | QDir::Hidden, QDir::Name),
             (QStringList{QStringLiteral("Moved.txt"), fileName}));
}

// A file others may read is replaced without its own lock, which anyone could
// hold: the user's lock in the runtime folder keeps copies of the program
// apart instead. While another copy holds it, the save waits about two
// seconds, then fails and changes nothing.
void TestPasswordFile::userLockKeepsReplacementsApart()
{
    const QByteArray runtimeBefore = qgetenv("XDG_RUNTIME_DIR");
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    QCOMPARE(chmod(QFile::encodeName(runtime.path()).constData(), 0700), 0);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    // The first save makes the lock, which another copy then holds.
    const bool first = appendLines(path, {"first"});
    const QStringList locks = QDir(runtime.path()).entryList(QDir::Files);
    const int other = locks.size() == 1
        ? open(QFile::encodeName(runtime.filePath(locks.first())).constData(), O_RDWR | O_CLOEXEC)
        : -1;
    const bool held = other >= 0 && flock(other, LOCK_EX | LOCK_NB) == 0;
    chmod(path, 0644);
    std::string why;
    QElapsedTimer clock;
    clock.start();
    const bool saved = appendLines(path, {"second"}, &why);
    const qint64 waited = clock.elapsed();
    if (other >= 0)
        close(other);
    if (runtimeBefore.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", runtimeBefore);

    QVERIFY(first);
    QCOMPARE(locks.size(), 1);
    QVERIFY(held);
    QVERIFY(!saved);
    QCOMPARE(why, std::string("another save kept it locked for 2 s"));
    QVERIFY2(waited > 1900 && waited < 5000, qPrintable(QString::number(waited)));
    QCOMPARE(fileBytes(), QByteArray("first\n"));
}

// Two copies save into the same shared file at the same moment, round after
// round, one with a runtime folder and one without: each takes the file's
// own lock as well, so both save every time and no row of either is lost.
void TestPasswordFile::copiesTakeTurnsWhateverTheirRuntimeFolder_data()
{
    QTest::addColumn<bool>("runtimeFolder"); // whether the first copy has one; the second has none
    QTest::addRow("one with a runtime folder, one without") << true;
    QTest::addRow("neither with a runtime folder") << false;
}

void TestPasswordFile::copiesTakeTurnsWhateverTheirRuntimeFolder()
{
    QFETCH(bool, runtimeFolder);
    const QByteArray runtimeBefore = qgetenv("XDG_RUNTIME_DIR");
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    QCOMPARE(chmod(QFile::encodeName(runtime.path()).constData(), 0700), 0);
    QByteArray before;
    while (before.size() < 64 * 1024)
        before += "old line " + QByteArray::number(before.size()) + '\n';
    writeFile(fileName, before);
    const int rounds = qEnvironmentVariableIntValue("ZENTREL_CONTENTION_ROUNDS") > 0
        ? qEnvironmentVariableIntValue("ZENTREL_CONTENTION_ROUNDS")
        : 60;
    int failed = 0;
    QByteArray expected = before;
    for (int round = 0; round < rounds; ++round) {
        QCOMPARE(chmod(path, 0644), 0);
        int go[2];
        QCOMPARE(pipe(go), 0);
        const Lines mine{"mine" + std::to_string(round) + "a", "mine" + std::to_string(round) + "b"};
        const Lines theirs{"theirs" + std::to_string(round) + "a", "theirs" + std::to_string(round) + "b"};
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            ::unsetenv("XDG_RUNTIME_DIR");
            char start = 0;
            ::close(go[1]);
            _exit(read(go[0], &start, 1) == 1 && appendLines(path, theirs) ? 0 : 1);
        }
        close(go[0]);
        if (runtimeFolder)
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        else
            qunsetenv("XDG_RUNTIME_DIR");
        const bool saved = write(go[1], "x", 1) == 1 && appendLines(path, mine);
        close(go[1]);
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        const bool theirsSaved = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        failed += !saved + !theirsSaved;
        // Rows lost are counted among the saves that said so only.
        expected += (saved ? asLines(mine) : QByteArray()) + (theirsSaved ? asLines(theirs) : QByteArray());
    }
    if (runtimeBefore.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", runtimeBefore);
    QByteArray held = fileBytes();
    QList<QByteArray> heldLines = held.split('\n');
    QList<QByteArray> expectedLines = expected.split('\n');
    std::sort(heldLines.begin(), heldLines.end());
    std::sort(expectedLines.begin(), expectedLines.end());
    int lost = 0;
    for (const QByteArray &line : expectedLines)
        lost += !std::binary_search(heldLines.begin(), heldLines.end(), line);
    QVERIFY2(failed == 0 && heldLines == expectedLines,
             qPrintable(QStringLiteral("of %1 rounds: %2 saves failed, %3 rows of saves that said so missing")
                            .arg(rounds).arg(failed).arg(lost)));
}

// In a folder the user may write to but not read, the rows take the name and
// only the folder's sync fails: the save is done, with a notice, so that the
// next one does not write the same rows again.
void TestPasswordFile::unsyncedFolderIsANotice_data()
{
    QTest::addColumn<QByteArray>("existing");
    QTest::addColumn<int>("mode");
    QTest::addColumn<unsigned>("expected");
    QTest::addRow("new file") << QByteArray() << 0 << unsigned(NoticeFolderNotSynced);
    QTest::addRow("shared file replaced") << QByteArray("old line\n") << 0644
                                          << unsigned(NoticeFolderNotSynced | NoticeMadePrivate);
    QTest::addRow("private file appended to") << QByteArray("old line\n") << 0600 << 0u;
}

void TestPasswordFile::unsyncedFolderIsANotice()
{
    QFETCH(QByteArray, existing);
    QFETCH(int, mode);
    QFETCH(unsigned, expected);
    if (mode) {
        writeFile(fileName, existing);
        QCOMPARE(chmod(path, mode_t(mode)), 0);
    }
    const Lines lines = passwords(3, 15);
    std::string why;
    unsigned notices = 0;
    StandIns::folderUnreadable = true;
    const bool saved = appendLines(path, lines, &why, &notices);
    StandIns::folderUnreadable = false;
    QVERIFY2(saved, why.c_str());
    QCOMPARE(notices, expected);
    QCOMPARE(fileBytes(), existing + asLines(lines));
    QCOMPARE(QDir().entryList(QDir::Files | QDir::Hidden), QStringList{fileName});
}

// The user's lock goes only into a runtime folder that is the user's alone:
// anywhere else someone could take it first, or read what it names. The save
// goes on with the file's own lock.
void TestPasswordFile::userLockOnlyInAPrivateRuntimeFolder_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("foreign");
    QTest::addColumn<bool>("link");
    QTest::addColumn<bool>("used");
    QTest::addRow("private") << 0700 << false << false << true;
    QTest::addRow("group may read it") << 0740 << false << false << false;
    QTest::addRow("others may enter it") << 0701 << false << false << false;
    QTest::addRow("another user's") << 0700 << true << false << false;
    QTest::addRow("a link to a private folder") << 0700 << false << true << false;
}

void TestPasswordFile::userLockOnlyInAPrivateRuntimeFolder()
{
    QFETCH(int, mode);
    QFETCH(bool, foreign);
    QFETCH(bool, link);
    QFETCH(bool, used);
    const QByteArray runtimeBefore = qgetenv("XDG_RUNTIME_DIR");
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    const QByteArray folder = QFile::encodeName(runtime.path());
    QCOMPARE(chmod(folder.constData(), mode_t(mode)), 0);
    if (foreign)
        QCOMPARE(chown(folder.constData(), otherUser, gid_t(-1)), 0);
    const QByteArray named = link ? folder + "-link" : folder;
    if (link)
        QCOMPARE(symlink(folder.constData(), named.constData()), 0);
    qputenv("XDG_RUNTIME_DIR", named);
    std::string why;
    const bool saved = appendLines(path, {"first"}, &why);
    if (runtimeBefore.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", runtimeBefore);
    if (link)
        unlink(named.constData());
    QVERIFY2(saved, why.c_str());
    QCOMPARE(QDir(runtime.path()).entryList(QDir::Files | QDir::Hidden).size(), used ? 1 : 0);
    QCOMPARE(fileBytes(), QByteArray("first\n"));
}

// The file that replaces a shared one keeps its group and the attributes
// the user set; only the access list that let someone else read it is gone.
void TestPasswordFile::replacementKeepsGroupAndAttributes()
{
    const QByteArray before("old line\n");
    writeFile(fileName, before);
    const gid_t group = 65534;
    QCOMPARE(chown(path, uid_t(-1), group), 0);
    QCOMPARE(chmod(path, 0640), 0);
    if (setxattr(path, "user.note", "kept", 4, 0) != 0)
        QSKIP("no extended attributes here");
    const int status = QProcess::execute(QStringLiteral("setfacl"), {QStringLiteral("-m"), QStringLiteral("u:65534:r"), fileName});
    QVERIFY2(status == 0, "setfacl (Debian's acl package) and a file system with access lists are needed");
    unsigned notices = 0;
    std::string why;
    QVERIFY2(appendLines(path, {"new"}, &why, &notices), why.c_str());
    QCOMPARE(notices, unsigned(NoticeMadePrivate));
    QCOMPARE(fileBytes(), before + "new\n");
    struct stat info;
    QCOMPARE(stat(path, &info), 0);
    QCOMPARE(info.st_gid, group);
    QCOMPARE(info.st_mode & 07777, mode_t(0600));
    char note[16] = {};
    QCOMPARE(getxattr(path, "user.note", note, sizeof note), ssize_t(4));
    QCOMPARE(QByteArray(note), QByteArray("kept"));
    QCOMPARE(getxattr(path, "system.posix_acl_access", nullptr, 0), ssize_t(-1));
    QCOMPARE(errno, ENODATA);
}

// Where files are made under a temporary name, a file someone else made under
// that name a moment before is neither written into nor taken for ours.
void TestPasswordFile::temporaryNameTakenMeanwhileIsLeftAlone_data()
{
    QTest::addColumn<QByteArray>("existing"); // a shared file to replace, or none
    QTest::addRow("new file") << QByteArray();
    QTest::addRow("shared file replaced") << QByteArray("old line\n");
}

void TestPasswordFile::temporaryNameTakenMeanwhileIsLeftAlone()
{
    QFETCH(QByteArray, existing);
    if (!existing.isEmpty()) {
        writeFile(fileName, existing);
        QCOMPARE(chmod(path, 0644), 0);
    }
    const Lines lines = passwords(3, 15);
    std::string why;
    StandIns::noUnnamedFiles = true;
    StandIns::temporaryNameTaken = true;
    const bool saved = appendLines(path, lines, &why);
    const bool used = !StandIns::temporaryNameTaken.exchange(false);
    StandIns::noUnnamedFiles = false;
    const QStringList theirs = QDir().entryList({QStringLiteral(".Passwords.txt.*.tmp")}, QDir::Files | QDir::Hidden);
    const QByteArray theirBytes = theirs.size() == 1 ? fileBytes(theirs.first()) : QByteArray();
    for (const QString &name : theirs)
        QFile::remove(name);
    QVERIFY(used);
    QVERIFY2(saved, why.c_str());
    QCOMPARE(fileBytes(), existing + asLines(lines));
    QCOMPARE(theirs.size(), 1);
    QCOMPARE(theirBytes, QByteArray("theirs\n"));
}

// A program that takes no lock appends to the shared file while the save
// copies it: its line is in the file that takes the old one's place. One that
// locks the file would have waited: the save holds the file's lock, even
// where the user's lock in the runtime folder keeps our copies apart.
void TestPasswordFile::linesAppendedDuringTheCopyAreKept_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<bool>("kernelCopy");
    QTest::addColumn<bool>("duringSync"); // while the finished copy is synced, after our lines
    QTest::addRow("kernel copy") << QByteArray("old line\n") << true << false;
    QTest::addRow("through a buffer") << QByteArray("old line\n") << false << false;
    QTest::addRow("after an unfinished line") << QByteArray("old line\nunfinished") << true << false;
    QTest::addRow("while the copy is synced") << QByteArray("old line\n") << true << true;
}

void TestPasswordFile::linesAppendedDuringTheCopyAreKept()
{
    QFETCH(QByteArray, before);
    QFETCH(bool, kernelCopy);
    QFETCH(bool, duringSync);
    writeFile(fileName, before);
    QCOMPARE(chmod(path, 0644), 0);
    const Lines lines = passwords(3, 15);
    std::string why;
    unsigned notices = 0;
    const QByteArray runtimeBefore = qgetenv("XDG_RUNTIME_DIR");
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    QCOMPARE(chmod(QFile::encodeName(runtime.path()).constData(), 0700), 0);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    std::atomic<bool> &appendWhen = duringSync ? StandIns::appendDuringSync : StandIns::appendDuringCopy;
    appendWhen = true;
    StandIns::noKernelCopy = !kernelCopy;
    const bool saved = appendLines(path, lines, &why, &notices);
    StandIns::noKernelCopy = false;
    const bool used = !appendWhen.exchange(false);
    if (runtimeBefore.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", runtimeBefore);
    QVERIFY(used);
    QCOMPARE(QDir(runtime.path()).entryList(QDir::Files).size(), 1);
    QVERIFY(!StandIns::fileLockFreeDuringCopy);
    QVERIFY2(saved, why.c_str());
    // Their line finishes what it continued; ours start on a line of their own.
    QCOMPARE(fileBytes(), duringSync ? before + asLines(lines) + "appended\n" : before + "appended\n" + asLines(lines));
    QCOMPARE(notices, unsigned(NoticeMadePrivate));
}

// A save that died under a temporary name left a file full of passwords:
// the next save that makes a file removes it, and nothing else: not one a
// running copy holds, nor another user's, nor names of another making.
void TestPasswordFile::leftoversOfADeadSaveAreRemoved_data()
{
    QTest::addColumn<QByteArray>("existing"); // a shared file to replace, or none
    QTest::addColumn<bool>("unnamed");        // whether the file system makes unnamed files
    QTest::addRow("new file, temporary names") << QByteArray() << false;
    QTest::addRow("shared file replaced, temporary names") << QByteArray("old line\n") << false;
    QTest::addRow("shared file replaced, unnamed files") << QByteArray("old line\n") << true;
}

void TestPasswordFile::leftoversOfADeadSaveAreRemoved()
{
    QFETCH(QByteArray, existing);
    QFETCH(bool, unnamed);
    const QString dead = QStringLiteral(".Passwords.txt.4242.1234567890.0.tmp");
    const QString running = QStringLiteral(".Passwords.txt.4243.1234567890.1.tmp");
    const QString foreign = QStringLiteral(".Passwords.txt.4244.1234567890.0.tmp");
    const QStringList kept{QStringLiteral(".Passwords.txt.backup.tmp"), QStringLiteral(".Other.txt.4242.1.0.tmp"),
                           QStringLiteral(".Passwords.txt.4242.1234567890.0.tmp~")};
    for (const QString &name : QStringList{dead, running, foreign} + kept)
        writeFile(name, "leftover password\n");
    QCOMPARE(chown(QFile::encodeName(foreign).constData(), otherUser, gid_t(-1)), 0);
    QCOMPARE(symlink("Passwords.txt", ".Passwords.txt.4245.1234567890.0.tmp"), 0);
    const int held = open(QFile::encodeName(running).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(held >= 0);
    QCOMPARE(flock(held, LOCK_EX | LOCK_NB), 0);
    if (!existing.isEmpty()) {
        writeFile(fileName, existing);
        QCOMPARE(chmod(path, 0644), 0);
    }
    const Lines lines = passwords(3, 15);
    std::string why;
    StandIns::noUnnamedFiles = !unnamed;
    const bool saved = appendLines(path, lines, &why);
    StandIns::noUnnamedFiles = false;
    close(held);
    const QStringList left = QDir().entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString &name : left)
        if (name != fileName)
            QFile::remove(name);
    QVERIFY2(saved, why.c_str());
    QCOMPARE(fileBytes(), existing + asLines(lines));
    QStringList expected = QStringList{fileName, running, foreign, QStringLiteral(".Passwords.txt.4245.1234567890.0.tmp")}
        + kept;
    expected.sort();
    QCOMPARE(left, expected);
}

// The session's end gave up on an append stuck in its write, which then goes
// through: its lines are taken back, and only its own. A program that takes
// no lock appended meanwhile, before them or after: its line stays.
void TestPasswordFile::stoppedAppendTakesBackOnlyItsOwnLines_data()
{
    QTest::addColumn<bool>("theirsFirst"); // appended while ours waited, else while ours were synced
    QTest::addRow("appended while the write was stuck") << true;
    QTest::addRow("appended while it was synced") << false;
}

void TestPasswordFile::stoppedAppendTakesBackOnlyItsOwnLines()
{
    QFETCH(bool, theirsFirst);
    const QByteArray before = "old line\n";
    writeFile(fileName, before);
    const Lines lines = passwords(3, 15);
    SaveStop stop;
    std::string why;
    bool saved = true;
    StandIns::slowCallBegun = false;
    StandIns::slowCallMs = 0;
    StandIns::slowCall = StandIns::SlowCall::Write;
    std::thread saver([&] { saved = appendLines(path, lines, &why, nullptr, &stop); });
    // A check that fails returns early: the write is let go and waited for first.
    const auto release = qScopeGuard([&] {
        StandIns::slowCall = StandIns::SlowCall::None;
        if (saver.joinable())
            saver.join();
    });
    QTRY_VERIFY_WITH_TIMEOUT(StandIns::slowCallBegun, 5000);
    const SaveStop::Verdict verdict = stop.stop(std::chrono::milliseconds(50));
    if (theirsFirst) {
        // Past the stand-in, which would hold this write too.
        const int other = open(path, O_WRONLY | O_APPEND | O_CLOEXEC);
        QVERIFY(other >= 0);
        QCOMPARE(syscall(SYS_write, other, "appended\n", 9), 9L);
        close(other);
    }
    StandIns::appendDuringSync = !theirsFirst;
    StandIns::slowCall = StandIns::SlowCall::None;
    saver.join();
    QVERIFY(!StandIns::appendDuringSync.exchange(false));
    QCOMPARE(int(verdict), int(SaveStop::Verdict::Unknown));
    QVERIFY(!saved);
    QCOMPARE(QByteArray::fromStdString(why), QByteArray("stopped as the session ended"));
    QCOMPARE(fileBytes(), before + "appended\n");
}

QTEST_GUILESS_MAIN(TestPasswordFile)
#include "tst_passwordfile.moc"
