#include "standins.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace StandIns {
std::atomic<bool> randomBroken{false};
std::atomic<SyncFault> syncFault{SyncFault::None};
std::atomic<bool> closeFailsNext{false};
std::atomic<bool> noUnnamedFiles{false};
std::atomic<bool> folderClosed{false};
std::atomic<bool> noKernelCopy{false};
std::atomic<bool> foreignOwner{false};
std::string createAfterLook;
std::string createdContent;
std::string pipeAfterIconLook;
} // namespace StandIns

using namespace StandIns;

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
    const SyncFault fault = syncFault.exchange(SyncFault::None);
    switch (fault) {
    case SyncFault::None:
        break;
    case SyncFault::SwapName:
    case SyncFault::SwapNameAndFail:
        std::rename("Passwords.txt", "Moved.txt");
        ::close(static_cast<int>(syscall(SYS_openat, AT_FDCWD, "Passwords.txt", O_WRONLY | O_CREAT | O_EXCL, 0600)));
        if (fault == SyncFault::SwapName)
            break;
        [[fallthrough]];
    case SyncFault::Fail:
        errno = EROFS;
        return -1;
    case SyncFault::FailClose:
        closeFailsNext = true;
        break;
    }
    return static_cast<int>(syscall(SYS_fsync, fd));
}

extern "C" ssize_t copy_file_range(int from, off64_t *fromOffset, int to, off64_t *toOffset, size_t length,
                                   unsigned int flags)
{
    if (noKernelCopy) {
        errno = EXDEV;
        return -1;
    }
    return syscall(SYS_copy_file_range, from, fromOffset, to, toOffset, length, flags);
}

extern "C" int close(int fd)
{
    const long result = syscall(SYS_close, fd);
    if (result == 0 && closeFailsNext.exchange(false)) {
        errno = EIO;
        return -1;
    }
    return static_cast<int>(result);
}

extern "C" int open(const char *path, int flags, ...)
{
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
    if (folderClosed && ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE)) {
        errno = EACCES;
        return -1;
    }
    return static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, flags, mode));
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
    const long result = syscall(SYS_newfstatat, AT_FDCWD, path, buffer, AT_SYMLINK_NOFOLLOW);
    if (result != 0 && errno == ENOENT && !createAfterLook.empty() && createAfterLook == path) {
        createAfterLook.clear();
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
    if (!pipeAfterIconLook.empty()
        && (std::strcmp(path, "dialog-information.png") == 0 || pipeAfterIconLook == path)) {
        pipeAfterIconLook.clear();
        unlink("dialog-information.png");
        mkfifo("dialog-information.png", 0600);
    }
    return static_cast<int>(result);
}
