// appendLines on POSIX systems.
#include "passwordfile.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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
    return nullptr;
}

// Opens the file for appending without blocking and without following a
// symbolic link. Every link is refused, not only other users' ones: whoever
// may write to the directory can swap a link between any check of its owner
// and the open, and the file is a plain name in the working directory, which
// needs no link. `readable` tells whether the last byte can be read back.
int openForAppend(const char *path, bool &readable, std::string &why)
{
    // Look before opening: opening a pipe or a device can block or act on it.
    struct stat info;
    if (lstat(path, &info) == 0) {
        if (const char *wrong = refusal(info)) {
            why = wrong;
            return -1;
        }
    } else if (errno != ENOENT) {
        why = describe("cannot look at it", errno);
        return -1;
    }
    // Owner-only from the moment of creation; an existing file keeps its mode.
    const int flags = O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK;
    auto openAs = [path, flags](int access) {
        return retryInterrupted([=] { return ::open(path, access | flags, S_IRUSR | S_IWUSR); });
    };
    int fd = openAs(O_RDWR);
    readable = fd >= 0;
    // A write-only file can still be appended to, only not checked for its last byte.
    if (fd < 0 && errno == EACCES)
        fd = openAs(O_WRONLY);
    if (fd < 0) {
        // Something swapped in since the look: a link, or a pipe without a reader.
        why = errno == ELOOP ? "is a symbolic link"
            : errno == ENXIO ? "not a regular file"
                             : describe("cannot open", errno);
        return -1;
    }
    // Checked again on what was opened, in case it was swapped since the look.
    const char *wrong = fstat(fd, &info) == 0 ? refusal(info) : "cannot look at it";
    const int status = wrong ? -1 : fcntl(fd, F_GETFL);
    // Never blocking was only wanted for the open.
    if (wrong || status == -1 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == -1) {
        why = wrong ? wrong : describe("cannot set it up", errno);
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

// Whether the first new line needs a line end in front: the last line is
// unfinished, or the file is not empty and its last byte cannot be read. A
// blank line is harmless, a password glued onto another line is not.
bool needsLineEndFirst(int fd, bool readable, off_t size)
{
    if (size == 0)
        return false;
    char last = '\n';
    return !readable || retryInterrupted([&] { return ::pread(fd, &last, 1, size - 1); }) != 1 || last != '\n';
}

// Takes the file back to the size it had before this save, durably.
void cutBack(int fd, off_t size, std::string &why)
{
    if (retryInterrupted([&] { return ::ftruncate(fd, size); }) != 0
        || retryInterrupted([fd] { return ::fsync(fd); }) != 0)
        why += "; " + describe("cannot undo it", errno);
}

// Ends a failed save: cuts off what it wrote, then closes, which drops the lock.
bool fail(int fd, bool wroteSome, off_t oldSize, std::string &why)
{
    if (wroteSome)
        cutBack(fd, oldSize, why);
    ::close(fd);
    return false;
}

bool append(const char *path, const std::vector<std::string> &lines, std::string &why)
{
    bool readable = false;
    const int fd = openForAppend(path, readable, why);
    if (fd < 0)
        return false;
    if (!lockExclusively(fd, why))
        return fail(fd, false, 0, why);

    // Size and last byte are read under the lock, so no other copy is mid-write.
    struct stat info;
    if (fstat(fd, &info) != 0) {
        why = describe("cannot look at it", errno);
        return fail(fd, false, 0, why);
    }
    if (info.st_nlink == 0) {
        why = "removed while waiting to save";
        return fail(fd, false, 0, why);
    }
    const off_t oldSize = info.st_size;
    const std::string text = joinLines(lines, !lines.empty() && needsLineEndFirst(fd, readable, oldSize));

    // One write normally takes it all; loop only for the rare short write.
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t part = retryInterrupted([&] { return ::write(fd, text.data() + written, text.size() - written); });
        if (part <= 0) {
            why = describe("cannot write", part < 0 ? errno : EIO);
            return fail(fd, written > 0, oldSize, why);
        }
        written += static_cast<std::size_t>(part);
    }
    // Whatever the reason, an unsynced file is no saved file.
    if (retryInterrupted([fd] { return ::fsync(fd); }) != 0) {
        why = describe("cannot sync", errno);
        return fail(fd, written > 0, oldSize, why);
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
        return fail(fd, true, oldSize, why);
    }
    if (::close(fd) != 0) {
        why = describe("cannot close", errno);
        return fail(spare, true, oldSize, why);
    }
    ::close(spare); // the data was judged by the close above
    return true;
}

} // namespace

bool appendLines(const std::string &path, const std::vector<std::string> &lines, std::string *reason)
{
    std::string why;
    const bool ok = append(path.c_str(), lines, why);
    if (!ok && reason)
        *reason = why;
    return ok;
}
