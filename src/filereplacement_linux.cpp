#include "filereplacement_linux.h"

#include <cstring>

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "passwordfile.h"
#include "savestop.h"
#include "wipe.h"

using namespace FileSteps;

namespace FileReplacement {

namespace {

// Copies the bytes of `from` from `done` up to `size` to the end of `to`, in
// the kernel where it can.
bool copyContent(int from, int to, off_t &done, off_t size, std::string &why)
{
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

// Copies what another writer appended to the old file since `copied`, as
// long as it grows: a writer that takes no lock does not wait for us.
bool copyAppended(int old, int to, off_t &copied, std::string &why)
{
    struct stat grown;
    while (fstat(old, &grown) == 0 && grown.st_size > copied)
        if (!copyContent(old, to, copied, grown.st_size, why))
            return false;
    return true;
}

// Syncs the new file, and what such a writer appended while it was synced,
// which for a large copy takes a while: until a look finds nothing new, a
// few rounds at most against a writer that never stops.
bool syncWithAppended(int old, int &fd, off_t &copied, std::string &why)
{
    for (int round = 0; round < 8; ++round) {
        const off_t synced = copied;
        if (!syncAndCheckClose(fd, why) || !copyAppended(old, fd, copied, why))
            return false;
        if (copied == synced)
            return true;
    }
    return syncAndCheckClose(fd, why);
}

// Puts the finished file in the place of the one at `path`, in one step,
// unless the session's end has stopped the save.
bool putInPlace(int fd, std::string &tempName, const std::string &folder, const std::string &name,
                const char *path, SaveStop *stop, std::string &why)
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
    if (tempName.empty()) {
        why = describe("cannot put it in place", errno);
        return false;
    }
    if (stop && !stop->mayCommit()) {
        why = stoppedAtTheEnd;
        return false;
    }
    const bool renamed = ::rename(tempName.c_str(), path) == 0;
    const int error = errno;
    if (stop)
        (void)stop->committed(renamed);
    if (!renamed) {
        why = describe("cannot put it in place", error);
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

// Gives the new file the old one's group and extended attributes, where the
// user may set them (the group only to one of the user's own; trusted ones
// only as root). The access lists (system.*) stay behind: they are what let
// others in, and the new file's mode already keeps them out.
void keepGroupAndAttributes(int old, int fd, gid_t group)
{
    (void)::fchown(fd, static_cast<uid_t>(-1), group);
    ssize_t size = ::flistxattr(old, nullptr, 0);
    std::string names(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
    size = names.empty() ? 0 : ::flistxattr(old, &names[0], names.size());
    for (std::size_t at = 0; size > 0 && at < static_cast<std::size_t>(size); at = names.find('\0', at) + 1) {
        const char *attribute = names.c_str() + at;
        if (std::strncmp(attribute, "system.", 7) == 0)
            continue;
        const ssize_t length = ::fgetxattr(old, attribute, nullptr, 0);
        std::string value(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
        const ssize_t got = length < 0 ? -1 : ::fgetxattr(old, attribute, &value[0], value.size());
        if (got >= 0)
            (void)::fsetxattr(fd, attribute, value.data(), static_cast<std::size_t>(got), 0);
    }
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
                const char *path, const std::vector<std::string> &lines, std::string &why, unsigned &notices,
                SaveStop *stop)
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
    if (!wrong)
        keepGroupAndAttributes(old, fd, oldInfo.st_gid);
    // Checked after the attributes: none of them may open it to others again.
    if (!wrong && !madePrivate(fd, oldInfo.st_mode))
        return abandon();
    if (wrong)
        why = wrong;
    char last = '\n';
    bool ok = !wrong && lastByte(old, oldInfo.st_size, last, why);
    bool finishLastLine = !lines.empty() && last != '\n';
    std::string text = joinLines(lines, finishLastLine);
    const std::size_t size = static_cast<std::size_t>(oldInfo.st_size) + text.size();
    if (ok && (!withinSizeLimit(static_cast<off_t>(size), why) || !reserveSpace(fd, 0, size, why))) {
        wipe(text);
        return abandon();
    }
    off_t copied = 0;
    ok = ok && copyContent(old, fd, copied, oldInfo.st_size, why) && copyAppended(old, fd, copied, why);
    // What was appended meanwhile decides whether its last line is finished.
    if (ok && copied > oldInfo.st_size) {
        ok = lastByte(old, copied, last, why);
        finishLastLine = !lines.empty() && last != '\n';
        wipe(text);
        text = joinLines(lines, finishLastLine);
    }
    if (ok && finishLastLine)
        notices |= NoticeUnfinishedLine;
    std::size_t written = 0;
    struct stat now;
    // Lines appended while ours were written come after them, not nowhere.
    ok = ok && writeAll(fd, text, written, why) && copyAppended(old, fd, copied, why)
        && syncWithAppended(old, fd, copied, why);
    wipe(text);
    // Someone else's file may have taken the name meanwhile: it is not ours to replace.
    if (ok && (lstat(path, &now) != 0 || now.st_dev != oldInfo.st_dev || now.st_ino != oldInfo.st_ino)) {
        why = "replaced by another file during the save";
        ok = false;
    }
    ok = ok && putInPlace(fd, tempName, folder, name, path, stop, why);
    // The rows are under the name from here on: a folder that cannot be
    // synced is worth saying, but saving them again would write them twice.
    std::string unsynced;
    if (ok && !syncFolder(folder, unsynced))
        notices |= NoticeFolderNotSynced;
    if (!tempName.empty())
        ::unlink(tempName.c_str());
    ::close(fd);
    if (ok)
        notices |= madePrivateNotice(oldInfo.st_mode);
    return ok ? Outcome::Saved : Outcome::Failed;
}

} // namespace FileReplacement
