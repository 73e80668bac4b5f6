// appendLines on POSIX systems.
#include "passwordfile.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "wipe.h"

namespace {

// How long a save waits for another copy of the program to finish its own.
const std::chrono::milliseconds lockWait(2000);
const std::chrono::milliseconds lockPoll(2);

// Runs a system call again for as long as a signal interrupts it.
template <typename Call>
auto retryInterrupted(Call call)
{
    auto result = call();
    while (result == -1 && errno == EINTR)
        result = call();
    return result;
}

std::string describe(const char *step, int error)
{
    return std::string(step) + ": " + std::strerror(error);
}

// Why a file with these attributes must not receive passwords; null if it may.
const char *refusal(const struct stat &info)
{
    if (S_ISLNK(info.st_mode))
        return "is a symbolic link";
    if (!S_ISREG(info.st_mode))
        return "not a regular file";
    if (info.st_uid != geteuid())
        return "owned by another user";
    // A second name may be one that someone else gave the file: the kernel
    // lets anyone link a file they may read and write, so a link planted here
    // could lead to the user's own shared file elsewhere, which they then read.
    if (info.st_nlink > 1)
        return "has other hard links";
    return nullptr;
}

// Takes away a file that this save made and then could not use, so that a
// refusal leaves nothing behind: only while we hold its lock (no other copy is
// about to write to it), it is still empty and has no other name, and the
// name still leads to it.
void removeCreated(int fd, const char *path, bool locked)
{
    if (!locked && ::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return;
    struct stat opened;
    struct stat named;
    if (fstat(fd, &opened) == 0 && opened.st_size == 0 && opened.st_nlink == 1 && lstat(path, &named) == 0
        && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
        ::unlink(path);
}

// Opens the file for appending without blocking and without following a
// symbolic link. Every link is refused, not only other users' ones: whoever
// may write to the directory can swap a link between any check of its owner
// and the open, and the file is a plain name in the working directory, which
// needs no link. `readable` tells whether the last byte can be read back,
// `created` whether this call made the file.
int openForAppend(const char *path, bool &readable, bool &created, std::string &why)
{
    const int flags = O_APPEND | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK;
    int fd = -1;
    // A file made or removed by someone else between the look and the open
    // sends us round again.
    for (int round = 0; fd < 0; ++round) {
        // Look before opening: opening a pipe or a device can block or act on it.
        struct stat info;
        const bool exists = lstat(path, &info) == 0;
        if (!exists && errno != ENOENT) {
            why = describe("cannot look at it", errno);
            return -1;
        }
        const char *wrong = exists ? refusal(info) : nullptr;
        if (wrong) {
            why = wrong;
            return -1;
        }
        // Owner-only from the moment of creation, and made by us alone (O_EXCL),
        // so that a failed save knows it may take the file away again.
        const int create = exists ? 0 : O_CREAT | O_EXCL;
        auto openAs = [=](int access) {
            return retryInterrupted([=] { return ::open(path, access | flags | create, S_IRUSR | S_IWUSR); });
        };
        fd = openAs(O_RDWR);
        readable = fd >= 0;
        // A write-only file can still be appended to, only not checked for its last byte.
        if (fd < 0 && errno == EACCES && exists)
            fd = openAs(O_WRONLY);
        if (fd >= 0) {
            created = !exists;
            break;
        }
        const bool raced = exists ? errno == ENOENT : errno == EEXIST;
        if (!raced || round == 3) {
            // Something swapped in since the look: a link, or a pipe without a reader.
            why = errno == ELOOP ? "is a symbolic link"
                : errno == ENXIO ? "not a regular file"
                                 : describe("cannot open", errno);
            return -1;
        }
    }
    // Checked again on what was opened, in case it was swapped since the look;
    // and a file system may report a file we just made as someone else's.
    struct stat info;
    const char *wrong = fstat(fd, &info) == 0 ? refusal(info) : "cannot look at it";
    const int status = wrong ? -1 : fcntl(fd, F_GETFL);
    // Never blocking was only wanted for the open.
    if (wrong || status == -1 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == -1) {
        why = wrong ? wrong : describe("cannot set it up", errno);
        if (created)
            removeCreated(fd, path, false);
        ::close(fd);
        return -1;
    }
    return fd;
}

// Waits a bounded time while another copy of the program saves to the file.
bool lockExclusively(int fd, std::string &why)
{
    const auto deadline = std::chrono::steady_clock::now() + lockWait;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) {
            why = describe("cannot lock it", errno);
            return false;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            why = "another save kept it locked for 2 s";
            return false;
        }
        std::this_thread::sleep_for(lockPoll);
    }
    return true;
}

// Takes the file back to the size it had before this save, durably.
void cutBack(int fd, off_t size, std::string &why)
{
    if (retryInterrupted([&] { return ::ftruncate(fd, size); }) != 0
        || retryInterrupted([fd] { return ::fsync(fd); }) != 0)
        why += "; " + describe("cannot undo it", errno);
}

// One save, from the locked file on: what it has done so far, and how to
// end it when something fails.
struct Save {
    int fd = -1;
    const char *path = nullptr;
    bool created = false;
    off_t oldSize = 0;
    bool reserved = false;

    // Ends a failed save: cuts off what it wrote, takes away a file it made,
    // then closes, which drops the lock.
    bool fail(bool wroteSome, std::string &why) const
    {
        if (wroteSome)
            cutBack(fd, oldSize, why);
        else if (reserved)
            // Gives back space reserved past the end and not used; an
            // append-only file cannot, and keeps it.
            (void)retryInterrupted([this] { return ::ftruncate(fd, oldSize); });
        if (created)
            removeCreated(fd, path, true);
        ::close(fd);
        return false;
    }
};

// Reserves room for `size` more bytes at the end without changing the size:
// a full disk or quota then fails the save before any byte lands, also on an
// append-only file, which could not be cut back. A file system without the
// call goes on as before.
bool reserveSpace(Save &save, std::size_t size, std::string &why)
{
#ifdef __linux__
    if (size == 0)
        return true;
    // Plainly too little room: fail without asking for any of it. A refused
    // reservation may keep the blocks it got, and an append-only file could
    // not give them back.
    struct statvfs room;
    if (fstatvfs(save.fd, &room) == 0 && room.f_frsize > 0 && room.f_blocks > 0
        && static_cast<unsigned long long>(room.f_bavail) * room.f_frsize < size) {
        why = describe("cannot reserve space", ENOSPC);
        return false;
    }
    const int result = retryInterrupted(
        [&] { return ::fallocate(save.fd, FALLOC_FL_KEEP_SIZE, save.oldSize, static_cast<off_t>(size)); });
    save.reserved = true;
    if (result != 0 && (errno == ENOSPC || errno == EDQUOT || errno == EFBIG)) {
        why = describe("cannot reserve space", errno);
        return false;
    }
#else
    (void)save;
    (void)size;
    (void)why;
#endif
    return true;
}

// Writes the bytes, syncs and closes; on any failure the file is as it was.
bool writeDurably(Save &save, const std::string &text, std::string &why)
{
    const int fd = save.fd;
    if (!reserveSpace(save, text.size(), why))
        return save.fail(false, why);
    // One write normally takes it all; loop only for the rare short write.
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t part = retryInterrupted([&] { return ::write(fd, text.data() + written, text.size() - written); });
        if (part <= 0) {
            why = describe("cannot write", part < 0 ? errno : EIO);
            return save.fail(written > 0, why);
        }
        written += static_cast<std::size_t>(part);
    }
    // Whatever the reason, an unsynced file is no saved file.
    if (retryInterrupted([fd] { return ::fsync(fd); }) != 0) {
        why = describe("cannot sync", errno);
        return save.fail(written > 0, why);
    }
    if (written == 0) {
        if (::close(fd) == 0)
            return true;
        why = describe("cannot close", errno);
        return false;
    }
    // The lock, and the way back, belong to the open file rather than to this
    // descriptor: a duplicate keeps both while the close, which on network file
    // systems can report a lost write, is checked.
    const int spare = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (spare < 0) {
        why = describe("cannot keep it open", errno);
        return save.fail(true, why);
    }
    if (::close(fd) != 0) {
        why = describe("cannot close", errno);
        save.fd = spare;
        return save.fail(true, why);
    }
    ::close(spare); // the data was judged by the close above
    return true;
}

} // namespace

bool appendToFile(const std::string &fileName, const std::vector<std::string> &lines, std::string &why,
                  unsigned &notices)
{
    const char *const path = fileName.c_str();
    Save save;
    save.path = path;
    bool readable = false;
    save.fd = openForAppend(path, readable, save.created, why);
    if (save.fd < 0)
        return false;
    // Someone else holds the lock of a file we made: another copy is using it,
    // so it stays.
    if (!lockExclusively(save.fd, why)) {
        ::close(save.fd);
        return false;
    }

    // Size and last byte are read under the lock, so no other copy is mid-write.
    struct stat info;
    if (fstat(save.fd, &info) != 0) {
        why = describe("cannot look at it", errno);
        return save.fail(false, why);
    }
    if (info.st_nlink == 0) {
        why = "removed while waiting to save";
        return save.fail(false, why);
    }
    // Passwords are for the owner's eyes: a file that lets anyone else in is
    // closed to them before the first new one goes in. Some file systems
    // (FAT, some network mounts) keep fixed permissions; saving goes on there.
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        notices |= ::fchmod(save.fd, info.st_mode & S_IRWXU) == 0 ? NoticeMadePrivate : NoticeStillShared;
    save.oldSize = info.st_size;

    // A blank line is harmless, a password glued onto another line is not: a
    // line end goes first when the last line is unfinished, or when the last
    // byte cannot be read.
    bool finishLastLine = false;
    if (!lines.empty() && save.oldSize > 0) {
        char last = '\n';
        const bool known =
            readable && retryInterrupted([&] { return ::pread(save.fd, &last, 1, save.oldSize - 1); }) == 1;
        finishLastLine = !known || last != '\n';
        if (known && last != '\n')
            notices |= NoticeUnfinishedLine;
    }
    std::string text = joinLines(lines, finishLastLine);
    const bool saved = writeDurably(save, text, why);
    wipe(text);
    return saved;
}
