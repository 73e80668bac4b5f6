/*
 * Helpers for saving a file durably on Linux: each returns a flag or a descriptor and, on failure,
 * puts the reason, built by describe, into the caller's `why`. NewFile::write uses them in order:
 * openUnnamed, withinSizeLimit, reserveSpace, writeAll, syncAndCheckClose, then syncFolder once
 * the file is named. System calls go through retryInterrupted, so a signal is never reported as a
 * failure.
 */
#include "filesteps_linux.h"

#include <cstdio>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace FileSteps {

namespace {
// Pause between non-blocking lock attempts, kept short so a lock released by another save is
// noticed quickly.
const std::chrono::milliseconds lockPoll(2);
} // namespace

std::string describe(const char *step, int error)
{
    // The step, a colon, then the C library's message for the error number.
    return std::string(step) + ": " + std::strerror(error);
}

// Checks run in order and the first match is the reason; a symbolic link is only seen here when
// `info` came from lstat.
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

bool lockExclusively(int fd, Clock::time_point deadline, std::string &why)
{
    // Polling a non-blocking lock, rather than blocking, is what lets the deadline end the wait;
    // EINTR is simply tried again.
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) {
            why = describe("cannot lock it", errno);
            return false;
        }
        if (Clock::now() >= deadline) {
            why = "another save kept it locked for 2 s";
            return false;
        }
        std::this_thread::sleep_for(lockPoll);
    }
    return true;
}

std::string temporaryName(const std::string &folder, const std::string &name, int attempt)
{
    char suffix[64];
    // Process id, steady clock ticks and attempt number together make the name unlikely to clash;
    // the leading dot added below hides it from plain listings.
    std::snprintf(suffix, sizeof suffix, ".%ld.%lld.%d.tmp", static_cast<long>(getpid()),
                  static_cast<long long>(Clock::now().time_since_epoch().count()), attempt);
    return folder + "/." + name + suffix;
}

int openUnnamed(const std::string &folder, const std::string &name, std::string &tempName, std::string &why)
{
    tempName.clear();
    // O_TMPFILE needs support from both the kernel and the file system; any failure falls back to
    // a named temporary file.
    const int unnamed = retryInterrupted(
        [&] { return ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, S_IRUSR | S_IWUSR); });
    if (unnamed >= 0)
        return unnamed;
    // Only EEXIST moves on to the next name; any other error stops at once, and after 100 clashes
    // `why` reports EEXIST.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = temporaryName(folder, name, attempt);
        const int fd = retryInterrupted([&] {
            // O_EXCL with O_NOFOLLOW never reuses or follows anything already under that name.
            return ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                          S_IRUSR | S_IWUSR);
        });
        if (fd >= 0) {
            tempName = candidate;
            return fd;
        }
        if (errno != EEXIST)
            break;
    }
    why = describe("cannot create it", errno);
    return -1;
}

std::string procName(int fd)
{
    // For example, descriptor 7 gives "/proc/self/fd/7".
    return "/proc/self/fd/" + std::to_string(fd);
}

bool syncFolder(const std::string &folder, std::string &why)
{
    const int fd = retryInterrupted([&] { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    // EINVAL means the file system cannot sync a directory; that counts as synced.
    const bool synced = fd >= 0 && (retryInterrupted([fd] { return ::fsync(fd); }) == 0 || errno == EINVAL);
    if (!synced)
        why = describe("cannot sync its folder", errno);
    if (fd >= 0)
        ::close(fd);
    return synced;
}

bool withinSizeLimit(off_t end, std::string &why)
{
    struct rlimit limit;
    // With a limit of 1000 bytes, an end of 1001 is refused with EFBIG before any byte is written.
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
        && static_cast<unsigned long long>(end) > static_cast<unsigned long long>(limit.rlim_cur)) {
        why = describe("cannot write", EFBIG);
        return false;
    }
    return true;
}

bool roomForAppendOnly(int fd, const struct stat &info, std::size_t size, std::string &why)
{
    struct statvfs room;
    // An empty write, or statistics that cannot be read or are all zero, are never refused here.
    if (size == 0 || fstatvfs(fd, &room) != 0 || room.f_frsize == 0 || room.f_blocks == 0)
        return true;
    const unsigned long long blocks = geteuid() == 0 ? room.f_bfree : room.f_bavail;
    // st_blocks counts 512-byte units: 8 blocks (4096 bytes) holding 100 bytes leave 3996 bytes
    // that need no new block.
    const long long slack = static_cast<long long>(info.st_blocks) * 512 - info.st_size;
    const unsigned long long free = blocks * room.f_frsize + (slack > 0 ? slack : 0);
    if (free >= size)
        return true;
    why = describe("cannot reserve space", ENOSPC);
    return false;
}

bool reserveSpace(int fd, off_t from, std::size_t size, std::string &why)
{
    if (size == 0)
        return true;
    // Only a shortage of space fails; other errors, such as a missing fallocate, are ignored.
    // FALLOC_FL_KEEP_SIZE leaves the file's size unchanged.
    if (retryInterrupted([&] { return ::fallocate(fd, FALLOC_FL_KEEP_SIZE, from, static_cast<off_t>(size)); }) != 0
        && (errno == ENOSPC || errno == EDQUOT || errno == EFBIG)) {
        why = describe("cannot reserve space", errno);
        return false;
    }
    return true;
}

bool writeAll(int fd, const char *data, std::size_t size, std::size_t &written, std::string &why)
{
    // One write normally takes it all; loop only for the rare short write.
    while (written < size) {
        const ssize_t part = retryInterrupted([&] { return ::write(fd, data + written, size - written); });
        // A zero return is reported as EIO, so the loop cannot spin forever.
        if (part <= 0) {
            why = describe("cannot write", part < 0 ? errno : EIO);
            return false;
        }
        // `written` is not reset first and is the caller's, so after a failure it tells how many
        // bytes landed.
        written += static_cast<std::size_t>(part);
    }
    return true;
}

bool writeAll(int fd, const std::string &text, std::size_t &written, std::string &why)
{
    return writeAll(fd, text.data(), text.size(), written, why);
}

bool syncAndCheckClose(int &fd, std::string &why)
{
    // Whatever the reason, an unsynced file is no saved file.
    if (retryInterrupted([fd] { return ::fsync(fd); }) != 0) {
        why = describe("cannot sync", errno);
        return false;
    }
    // The duplicate keeps the open file, with its lock, alive across the close.
    const int spare = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (spare < 0) {
        why = describe("cannot keep it open", errno);
        return false;
    }
    const bool closed = ::close(fd) == 0;
    // `fd` becomes the duplicate even when the close failed, so the caller must still close it.
    fd = spare;
    if (!closed)
        why = describe("cannot close", errno);
    return closed;
}

} // namespace FileSteps
