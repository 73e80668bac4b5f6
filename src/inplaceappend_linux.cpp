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

// Takes the file back to the size it had before this save, durably.
void cutBack(int fd, off_t size, std::string &why)
{
    if (retryInterrupted([&] { return ::ftruncate(fd, size); }) != 0
        || retryInterrupted([fd] { return ::fsync(fd); }) != 0)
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
        return fail(false, why);
    reserved = true;
    if (stop && !stop->mayCommit()) {
        why = stoppedAtTheEnd;
        return fail(false, why);
    }
    std::size_t written = 0;
    const bool landed = writeAll(fd, text, written, why) && syncAndCheckClose(fd, why);
    // The session's end gave up waiting for this write, stuck in the kernel,
    // and counted its lines as not saved: they are taken back, so that the
    // count stays true.
    if (stop && !stop->committed(landed) && landed) {
        why = stoppedAtTheEnd;
        return fail(true, why);
    }
    if (!landed)
        return fail(written > 0, why);
    ::close(fd); // the data was judged by the close above
    fd = -1;
    return true;
}

// Ends a failed save: cuts off what it wrote, then closes, which drops the lock.
bool InPlaceAppend::fail(bool wroteSome, std::string &why)
{
    if (wroteSome)
        cutBack(fd, oldSize, why);
    else if (reserved && !appendOnly)
        // Gives back space reserved past the end and not used.
        (void)retryInterrupted([this] { return ::ftruncate(fd, oldSize); });
    ::close(fd);
    fd = -1;
    return false;
}
