#include "filereplacement_linux.h"

#include <fcntl.h>
#include <unistd.h>

#include "passwordfile.h"
#include "wipe.h"

using namespace FileSteps;

namespace FileReplacement {

namespace {

// Copies `size` bytes from the start of `from` to `to`, in the kernel where it can.
bool copyContent(int from, int to, off_t size, std::string &why)
{
    off_t done = 0;
    while (done < size) {
        const ssize_t part = retryInterrupted(
            [&] { return ::copy_file_range(from, &done, to, nullptr, static_cast<size_t>(size - done), 0); });
        if (part > 0)
            continue;
        if (part == 0 || (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)) {
            why = describe("cannot copy it", part == 0 ? EIO : errno);
            return false;
        }
        // Through a buffer of our own, wiped, where the kernel cannot copy.
        std::string buffer(64 * 1024, '\0');
        while (done < size) {
            const ssize_t got = retryInterrupted([&] { return ::pread(from, &buffer[0], buffer.size(), done); });
            std::size_t written = 0;
            // From the buffer itself: a part copied out would be freed unwiped.
            if (got <= 0 || !writeAll(to, buffer.data(), static_cast<std::size_t>(got), written, why)) {
                if (got <= 0)
                    why = describe("cannot copy it", got < 0 ? errno : EIO);
                wipe(buffer);
                return false;
            }
            done += got;
        }
        wipe(buffer);
    }
    return true;
}

// Puts the finished file in the place of the one at `path`, in one step.
bool putInPlace(int fd, std::string &tempName, const std::string &folder, const std::string &name,
                const char *path, std::string &why)
{
    // An unnamed file cannot take a name in use: it gets a private one first.
    for (int attempt = 0; tempName.empty(); ++attempt) {
        const std::string candidate = temporaryName(folder, name, attempt);
        if (::linkat(AT_FDCWD, procName(fd).c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0
            || (errno == ENOENT && ::linkat(fd, "", AT_FDCWD, candidate.c_str(), AT_EMPTY_PATH) == 0))
            tempName = candidate;
        else if (errno != EEXIST || attempt == 100)
            break;
    }
    if (tempName.empty() || ::rename(tempName.c_str(), path) != 0) {
        why = describe("cannot put it in place", errno);
        return false;
    }
    tempName.clear();
    return true;
}

// Whether the new file can be made private with the owner's permissions as
// they were; a file system with fixed permissions may not let it.
bool madePrivate(int fd, mode_t oldMode)
{
    struct stat made;
    return ::fchmod(fd, oldMode & S_IRWXU) == 0 && fstat(fd, &made) == 0 && (made.st_mode & othersAccess) == 0;
}

// The last byte of the old file, a line end for an empty one; false when it
// cannot be read.
bool lastByte(int old, off_t size, char &last, std::string &why)
{
    last = '\n';
    if (size == 0 || retryInterrupted([&] { return ::pread(old, &last, 1, size - 1); }) == 1)
        return true;
    why = describe("cannot read it", errno);
    return false;
}

} // namespace

Outcome replace(int old, const struct stat &oldInfo, const std::string &folder, const std::string &name,
                const char *path, const std::vector<std::string> &lines, std::string &why, unsigned &notices)
{
    std::string tempName;
    int fd = openUnnamed(folder, name, tempName, why);
    if (fd < 0)
        return Outcome::InPlace;
    const auto abandon = [&] {
        if (!tempName.empty())
            ::unlink(tempName.c_str());
        ::close(fd);
        return Outcome::InPlace;
    };
    struct stat made;
    const char *wrong = fstat(fd, &made) == 0 ? refusal(made) : "cannot look at it";
    if (!wrong && !madePrivate(fd, oldInfo.st_mode))
        return abandon();
    if (wrong)
        why = wrong;
    char last = '\n';
    bool ok = !wrong && lastByte(old, oldInfo.st_size, last, why);
    const bool finishLastLine = !lines.empty() && last != '\n';
    if (ok && finishLastLine)
        notices |= NoticeUnfinishedLine;
    std::string text = joinLines(lines, finishLastLine);
    const std::size_t size = static_cast<std::size_t>(oldInfo.st_size) + text.size();
    if (ok && (!withinSizeLimit(static_cast<off_t>(size), why) || !reserveSpace(fd, 0, size, why))) {
        wipe(text);
        return abandon();
    }
    std::size_t written = 0;
    struct stat now;
    ok = ok && copyContent(old, fd, oldInfo.st_size, why) && writeAll(fd, text, written, why)
        && syncAndCheckClose(fd, why);
    wipe(text);
    // Someone else's file may have taken the name meanwhile: it is not ours to replace.
    if (ok && (lstat(path, &now) != 0 || now.st_dev != oldInfo.st_dev || now.st_ino != oldInfo.st_ino)) {
        why = "replaced by another file during the save";
        ok = false;
    }
    ok = ok && putInPlace(fd, tempName, folder, name, path, why) && syncFolder(folder, why);
    if (!tempName.empty())
        ::unlink(tempName.c_str());
    ::close(fd);
    if (ok)
        notices |= NoticeMadePrivate;
    return ok ? Outcome::Saved : Outcome::Failed;
}

} // namespace FileReplacement
