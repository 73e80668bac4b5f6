#include "inplaceappend_linux.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "passwordfile.h"
#include "savestop.h"
#include "wipe.h"

using namespace FileSteps;

namespace {

bool appendOnlyAttribute(int fd)
{
    int flags = 0;
    return ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_APPEND_FL) != 0;
}

// Space allocated past the last byte's block: what a reservation left behind
// when a kill ended its save.
bool reservedPastEnd(const struct stat &info)
{
    const off_t block = info.st_blksize > 0 ? info.st_blksize : 4096;
    const off_t used = (info.st_size + block - 1) / block * block;
    return static_cast<off_t>(info.st_blocks) * 512 > used;
}

// Moves what follows this save's bytes, from `from + length` on, up over
// them: what a writer that takes no lock appended after them.
bool moveUp(int fd, off_t from, off_t length, off_t size)
{
    std::string buffer(64 * 1024, '\0');
    bool moved = true;
    for (off_t at = from + length; moved && at < size;) {
        const ssize_t got = retryInterrupted([&] { return ::pread(fd, &buffer[0], buffer.size(), at); });
        moved = got > 0
            && retryInterrupted([&] { return ::pwrite(fd, buffer.data(), static_cast<size_t>(got), at - length); })
                == got;
        at += got;
    }
    wipe(buffer);
    return moved;
}

// Takes this save's `length` bytes at `from` out of the file, durably. What
// a writer that takes no lock appended meanwhile, before or after them,
// stays: taking the file back to its old size would cut that off too.
void cutBack(int fd, off_t from, off_t length, std::string &why)
{
    struct stat now;
    const int status = fcntl(fd, F_GETFL);
    // Writes at an offset go to the end while the descriptor appends.
    const bool ok = fstat(fd, &now) == 0 && now.st_size >= from + length && status != -1
        && fcntl(fd, F_SETFL, status & ~O_APPEND) == 0 && moveUp(fd, from, length, now.st_size)
        && retryInterrupted([&] { return ::ftruncate(fd, now.st_size - length); }) == 0
        && retryInterrupted([fd] { return ::fsync(fd); }) == 0;
    if (!ok)
        why += "; " + describe("cannot undo it", errno);
}

} // namespace

InPlaceAppend::~InPlaceAppend()
{
    if (fd >= 0)
        ::close(fd);
}

bool InPlaceAppend::open(const char *path, bool &absent, std::string &why)
{
    absent = false;
    // Look before opening: opening a pipe or a device can block or act on it.
    if (lstat(path, &info) != 0) {
        absent = errno == ENOENT;
        if (!absent)
            why = describe("cannot look at it", errno);
        return false;
    }
    if (const char *wrong = refusal(info)) {
        why = wrong;
        return false;
    }
    const int flags = O_APPEND | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK;
    auto openAs = [=](int access) { return retryInterrupted([=] { return ::open(path, access | flags); }); };
    fd = openAs(O_RDWR);
    readable = fd >= 0;
    // A write-only file can still be appended to, only not checked for its last byte.
    if (fd < 0 && errno == EACCES)
        fd = openAs(O_WRONLY);
    if (fd < 0) {
        // Gone since the look, or something swapped in: a link, or a pipe without a reader.
        absent = errno == ENOENT;
        why = errno == ELOOP ? "is a symbolic link"
            : errno == ENXIO ? "not a regular file"
                             : describe("cannot open", errno);
        return false;
    }
    // Checked again on what was opened, in case it was swapped since the look.
    const char *wrong = fstat(fd, &info) == 0 ? refusal(info) : "cannot look at it";
    const int status = wrong ? -1 : fcntl(fd, F_GETFL);
    // Never blocking was only wanted for the open.
    if (wrong || status == -1 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == -1) {
        why = wrong ? wrong : describe("cannot set it up", errno);
        return false;
    }
    if (fstat(fd, &info) != 0) {
        why = describe("cannot look at it", errno);
        return false;
    }
    appendOnly = appendOnlyAttribute(fd);
    return true;
}

bool InPlaceAppend::lock(Clock::time_point deadline, std::string &why, bool readersMayStay)
{
    if (lockedAlone || (locked && readersMayStay))
        return true;
    locked = lockExclusively(fd, deadline, why, readersMayStay);
    lockedAlone = locked && !readersMayStay;
    return locked;
}

bool InPlaceAppend::lookAgain(const char *path, Outcome &outcome, std::string &why)
{
    outcome = Outcome::Failed;
    if (fstat(fd, &info) != 0) {
        why = describe("cannot look at it", errno);
        return false;
    }
    // Removed, or moved away (an editor saving by rename, a sync tool)
    // while this save waited: the name leads elsewhere now.
    struct stat named;
    if (info.st_nlink == 0 || lstat(path, &named) != 0 || named.st_dev != info.st_dev
        || named.st_ino != info.st_ino) {
        why = info.st_nlink == 0 ? "removed while waiting to save" : "moved while waiting to save";
        outcome = Outcome::Again;
        return false;
    }
    return true;
}

bool InPlaceAppend::shared() const
{
    return (info.st_mode & othersAccess) != 0;
}

Outcome InPlaceAppend::append(const std::vector<std::string> &lines, std::string &why, unsigned &notices,
                              SaveStop *stop)
{
    // Some file systems (FAT, some network mounts) keep fixed permissions;
    // saving goes on there.
    if (shared())
        notices |= ::fchmod(fd, info.st_mode & S_IRWXU) == 0 ? madePrivateNotice(info.st_mode) : NoticeStillShared;
    oldSize = info.st_size;
    // What a kill left reserved past the end goes back, where it can.
    if (!appendOnly && reservedPastEnd(info))
        (void)retryInterrupted([&] { return ::ftruncate(fd, oldSize); });
    std::string text = joinLines(lines, !lines.empty() && lastLineUnfinished(notices));
    const bool saved = appendDurably(text, why, stop);
    wipe(text);
    return saved ? Outcome::Saved : Outcome::Failed;
}

// A blank line is harmless, a password glued onto another line is not: a
// line end goes first when the last line is unfinished, or when the last
// byte cannot be read.
bool InPlaceAppend::lastLineUnfinished(unsigned &notices) const
{
    if (oldSize == 0)
        return false;
    char last = '\n';
    const bool known = readable && retryInterrupted([&] { return ::pread(fd, &last, 1, oldSize - 1); }) == 1;
    if (known && last != '\n')
        notices |= NoticeUnfinishedLine;
    return !known || last != '\n';
}

// Writes the bytes, syncs and closes; on any failure the file is as it was.
bool InPlaceAppend::appendDurably(const std::string &text, std::string &why, SaveStop *stop)
{
    if (!withinSizeLimit(oldSize + static_cast<off_t>(text.size()), why)
        || (appendOnly && !roomForAppendOnly(fd, info, text.size(), why))
        || !reserveSpace(fd, oldSize, text.size(), why))
        return fail(oldSize, 0, why);
    reserved = true;
    if (stop && !stop->mayCommit()) {
        why = stoppedAtTheEnd;
        return fail(oldSize, 0, why);
    }
    std::size_t written = 0;
    bool landed = writeAll(fd, text, written, why);
    // Where this save's bytes ended up: after whatever another writer
    // appended while the write waited.
    const off_t end = ::lseek(fd, 0, SEEK_CUR);
    landed = landed && syncAndCheckClose(fd, why);
    const off_t from = end >= static_cast<off_t>(written) ? end - static_cast<off_t>(written) : oldSize;
    // The session's end gave up waiting for this write, stuck in the kernel,
    // and counted its lines as not saved: they are taken back, so that the
    // count stays true.
    if (stop && !stop->committed(landed) && landed) {
        why = stoppedAtTheEnd;
        return fail(from, written, why);
    }
    if (!landed)
        return fail(from, written, why);
    ::close(fd); // the data was judged by the close above
    fd = -1;
    return true;
}

// Ends a failed save: takes out the `written` bytes it wrote at `from`, then
// closes, which drops the lock.
bool InPlaceAppend::fail(off_t from, std::size_t written, std::string &why)
{
    if (written > 0)
        cutBack(fd, from, static_cast<off_t>(written), why);
    else if (reserved && !appendOnly)
        // Gives back space reserved past the end and not used.
        (void)retryInterrupted([this] { return ::ftruncate(fd, oldSize); });
    ::close(fd);
    fd = -1;
    return false;
}
