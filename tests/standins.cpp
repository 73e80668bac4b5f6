/*
 * Defines the switches declared in the header and the C library functions that replace libc's for
 * the whole process, so calls from the program and from Qt alike land here. Each replacement reads
 * its switches, injects the armed failure, race or delay, and then reaches the kernel through
 * syscall() rather than through the libc function it replaces. One-shot switches are consumed with
 * exchange(false), so each fires once even when several threads make the call.
 */
#include "standins.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace StandIns {
std::atomic<bool> randomBroken{false};
std::atomic<SyncFault> syncFault{SyncFault::None};
std::atomic<bool> closeFailsNext{false};
std::atomic<bool> noUnnamedFiles{false};
std::atomic<bool> folderClosed{false};
std::atomic<bool> folderUnreadable{false};
std::atomic<bool> temporaryNameTaken{false};
std::atomic<bool> appendDuringCopy{false};
std::atomic<bool> fileLockFreeDuringCopy{false};
std::atomic<bool> appendDuringSync{false};
std::atomic<bool> countWrites{false};
std::atomic<long> bytesWritten{0};
std::atomic<bool> noKernelCopy{false};
std::atomic<bool> foreignOwner{false};
std::atomic<SlowCall> slowCall{SlowCall::None};
std::atomic<bool> slowCallBegun{false};
std::atomic<int> slowCallMs{0};
std::string createAfterLook;
std::string createdContent;
std::string pipeAfterIconLook;
} // namespace StandIns

using namespace StandIns;

namespace {

// Whether `path` names Passwords.txt, in whatever folder.
bool namesPasswordFile(const char *path)
{
    // A path without a slash is its own base name, so "Passwords.txt" and "dir/Passwords.txt" both
    // match, while ".Passwords.txt.a.tmp" does not.
    const char *base = std::strrchr(path, '/') ? std::strrchr(path, '/') + 1 : path;
    return std::strcmp(base, "Passwords.txt") == 0;
}

// Whether the open file `fd` is Passwords.txt.
bool isPasswordFile(int fd)
{
    // readlink does not end its text with a NUL, so one byte is kept back for it; a target longer
    // than 4095 bytes is cut short.
    char target[4096];
    const std::string name = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(name.c_str(), target, sizeof target - 1);
    if (length <= 0)
        return false;
    target[length] = '\0';
    return namesPasswordFile(target);
}

// Appends a line to Passwords.txt by its name, as another program that takes
// no lock does, and notes whether one that locks could have.
void appendAsAnotherWriter()
{
    const int other = static_cast<int>(syscall(SYS_openat, AT_FDCWD, "Passwords.txt", O_WRONLY | O_APPEND));
    // A non-blocking exclusive flock succeeds only if nobody holds a flock on the file at that
    // moment, and this lock is released again by the close below.
    fileLockFreeDuringCopy = other >= 0 && ::flock(other, LOCK_EX | LOCK_NB) == 0;
    if (other >= 0)
        (void)!::write(other, "appended\n", 9);
    ::close(other);
}

// Takes its time if `call` is the one armed, and `applies`.
template <typename Applies>
void slowIfArmed(SlowCall call, Applies applies)
{
    // The condition is evaluated only when the armed call matches, so the fstat or readlink it may
    // cost is paid only while a slow call is armed.
    if (slowCall != call || !applies())
        return;
    // Set before the wait, so a test can see that the call has reached its slow part and act while
    // it is held there.
    slowCallBegun = true;
    const auto began = std::chrono::steady_clock::now();
    const std::chrono::milliseconds limit(slowCallMs.load());
    // Rechecks slowCall every 5 ms, so a test ends the wait by setting it back to None; with
    // slowCallMs at 0 that is the only way out, while 50 lets the call go after about 50 ms.
    while (slowCall == call && (limit.count() == 0 || std::chrono::steady_clock::now() - began < limit))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

} // namespace

extern "C" ssize_t getrandom(void *buffer, size_t length, unsigned int flags)
{
    if (randomBroken) {
        errno = EIO;
        return -1;
    }
    return syscall(SYS_getrandom, buffer, length, flags);
}

extern "C" int fsync(int fd)
{
    // Only a folder's fsync is slowed; fsync gets only a descriptor, so the folder is recognised
    // by fstat rather than by its name.
    slowIfArmed(SlowCall::FolderSync, [fd] {
        struct stat info;
        return fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
    });
    struct stat synced;
    // The switch is tested before exchange, so syncs of folders leave it armed, and exchange then
    // fires it at exactly one sync of a regular file.
    if (appendDuringSync && fstat(fd, &synced) == 0 && S_ISREG(synced.st_mode) && appendDuringSync.exchange(false))
        appendAsAnotherWriter();
    // Taken and reset in one step, so each armed fault applies to exactly one fsync.
    const SyncFault fault = syncFault.exchange(SyncFault::None);
    switch (fault) {
    case SyncFault::None:
        break;
    case SyncFault::SwapName:
    case SyncFault::SwapNameAndFail:
        // If there is no Passwords.txt, the rename fails quietly and the O_EXCL create still
        // leaves an empty file under that name.
        std::rename("Passwords.txt", "Moved.txt");
        ::close(static_cast<int>(syscall(SYS_openat, AT_FDCWD, "Passwords.txt", O_WRONLY | O_CREAT | O_EXCL, 0600)));
        if (fault == SyncFault::SwapName)
            break;
        [[fallthrough]];
    case SyncFault::Fail:
        errno = EROFS;
        return -1;
    case SyncFault::FailClose:
        // The sync itself is untouched; the failure is handed on to the next close through
        // closeFailsNext.
        closeFailsNext = true;
        break;
    }
    // Reached after None, SwapName and FailClose, so in those cases the descriptor is really
    // synced.
    return static_cast<int>(syscall(SYS_fsync, fd));
}

extern "C" ssize_t copy_file_range(int from, off64_t *fromOffset, int to, off64_t *toOffset, size_t length,
                                   unsigned int flags)
{
    // Fires before the copy begins, so the other writer's line lands while the program is between
    // preparing the copy and making it.
    if (appendDuringCopy.exchange(false))
        appendAsAnotherWriter();
    slowIfArmed(SlowCall::Copy, [] { return true; });
    if (noKernelCopy) {
        errno = EXDEV;
        return -1;
    }
    const long copied = syscall(SYS_copy_file_range, from, fromOffset, to, toOffset, length, flags);
    // Only transfers that moved bytes are counted, so a -1 return never lowers the total.
    if (countWrites && copied > 0)
        bytesWritten += copied;
    return copied;
}

extern "C" ssize_t write(int fd, const void *buffer, size_t size)
{
    // Only writes to Passwords.txt are slowed; each write pays for a readlink through /proc, but
    // only while Write is armed.
    slowIfArmed(SlowCall::Write, [fd] { return isPasswordFile(fd); });
    const long written = syscall(SYS_write, fd, buffer, size);
    if (countWrites && written > 0)
        bytesWritten += written;
    return written;
}

extern "C" int close(int fd)
{
    // The descriptor is always really closed first, and the armed failure is reported only after a
    // close that succeeded.
    const long result = syscall(SYS_close, fd);
    if (result == 0 && closeFailsNext.exchange(false)) {
        errno = EIO;
        return -1;
    }
    return static_cast<int>(result);
}

extern "C" int open(const char *path, int flags, ...)
{
    // The third argument is read only when the flags say the caller passed one. O_TMPFILE includes
    // the O_DIRECTORY bit, so it is compared whole, because O_DIRECTORY alone would otherwise
    // match.
    mode_t mode = 0;
    if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list arguments;
        va_start(arguments, flags);
        mode = static_cast<mode_t>(va_arg(arguments, unsigned int));
        va_end(arguments);
    }
    if (noUnnamedFiles && (flags & O_TMPFILE) == O_TMPFILE) {
        errno = EOPNOTSUPP;
        return -1;
    }
    const char *base = std::strrchr(path, '/') ? std::strrchr(path, '/') + 1 : path;
    const std::size_t length = std::strlen(base);
    // The name must be ".Passwords.txt." (15 characters), at least one more character, and then
    // ".tmp". ".Passwords.txt.a1.tmp" is 21 characters long and matches, while
    // ".Passwords.txt..tmp" is 19 and does not. exchange comes last, so only a matching name uses
    // up the switch.
    if ((flags & O_CREAT) && std::strncmp(base, ".Passwords.txt.", 15) == 0 && length > 19
        && std::strcmp(base + length - 4, ".tmp") == 0 && temporaryNameTaken.exchange(false)) {
        // The other program's file exists before the caller's own open below runs with the
        // caller's flags, so with O_EXCL that open fails with EEXIST.
        const int made = static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_CREAT | O_EXCL, 0600));
        if (made >= 0)
            (void)!::write(made, "theirs\n", 7);
        ::close(made);
    }
    // Because O_TMPFILE carries the O_DIRECTORY bit, an unnamed file made in the folder is refused
    // here as well.
    if (folderUnreadable && (flags & O_DIRECTORY)) {
        errno = EACCES;
        return -1;
    }
    if (folderClosed && ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE)) {
        errno = EACCES;
        return -1;
    }
    return static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}

extern "C" int rename(const char *from, const char *to)
{
    slowIfArmed(SlowCall::Rename, [to] { return namesPasswordFile(to); });
    return static_cast<int>(syscall(SYS_renameat, AT_FDCWD, from, AT_FDCWD, to));
}

extern "C" uid_t geteuid(void)
{
    const auto real = static_cast<uid_t>(syscall(SYS_geteuid));
    if (!foreignOwner)
        return real;
    // Someone other than whoever runs the test, nobody (65534) among them.
    return real == 65534 ? uid_t(65533) : uid_t(65534);
}

extern "C" int lstat(const char *path, struct stat *buffer)
{
    // With AT_SYMLINK_NOFOLLOW, newfstatat describes a link itself rather than its target, as
    // lstat does.
    const long result = syscall(SYS_newfstatat, AT_FDCWD, path, buffer, AT_SYMLINK_NOFOLLOW);
    // Fires only for exactly the armed path string and only when the kernel answered ENOENT; the
    // name is cleared first, so the file appears once, right after the caller was told nothing is
    // there.
    if (result != 0 && errno == ENOENT && !createAfterLook.empty() && createAfterLook == path) {
        createAfterLook.clear();
        // errno is saved around the open, write and close, so the caller still sees ENOENT.
        const int saved = errno;
        const int made = static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_CREAT | O_EXCL, 0600));
        if (made >= 0 && !createdContent.empty())
            (void)!::write(made, createdContent.data(), createdContent.size());
        ::close(made);
        errno = saved;
    }
    return static_cast<int>(result);
}

extern "C" int statx(int dirfd, const char *path, int flags, unsigned int mask, struct statx *buffer)
{
    const long result = syscall(SYS_statx, dirfd, path, flags, mask, buffer);
    // The real answer is returned, so the caller has just seen a regular file; the one replaced is
    // always the relative "dialog-information.png", whichever name matched. Opening the FIFO for
    // reading then blocks until a writer comes.
    if (!pipeAfterIconLook.empty()
        && (std::strcmp(path, "dialog-information.png") == 0 || pipeAfterIconLook == path)) {
        pipeAfterIconLook.clear();
        unlink("dialog-information.png");
        mkfifo("dialog-information.png", 0600);
    }
    return static_cast<int>(result);
}
