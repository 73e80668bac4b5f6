#include "newfile_linux.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "passwordfile.h"
#include "savestop.h"
#include "wipe.h"

using namespace FileSteps;

namespace NewFile {

namespace {

// Gives the finished file the name `path`, only if nothing has that name yet;
// false with errno EEXIST when something has.
bool linkIntoPlace(int fd, const std::string &tempName, const char *path)
{
    if (tempName.empty()) {
        if (::linkat(AT_FDCWD, procName(fd).c_str(), AT_FDCWD, path, AT_SYMLINK_FOLLOW) == 0)
            return true;
        // Without /proc, the same by the descriptor itself (which needs a privilege).
        return errno == ENOENT && ::linkat(fd, "", AT_FDCWD, path, AT_EMPTY_PATH) == 0;
    }
    if (::renameat2(AT_FDCWD, tempName.c_str(), AT_FDCWD, path, RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without RENAME_NOREPLACE: a second name, then the first one goes.
    if (::link(tempName.c_str(), path) == 0) {
        ::unlink(tempName.c_str());
        return true;
    }
    if (errno == EEXIST)
        return false;
    // Nor hard links (many FUSE ones, cloud mounts): a plain rename while the
    // name is free. Other copies of the program wait for the user's lock; only
    // another program making the file in between could lose it.
    struct stat there;
    if (lstat(path, &there) == 0) {
        errno = EEXIST;
        return false;
    }
    return errno == ENOENT && ::rename(tempName.c_str(), path) == 0;
}

} // namespace

Outcome write(const std::string &folder, const std::string &name, const char *path,
              const std::vector<std::string> &lines, std::string &why, unsigned &notices, SaveStop *stop)
{
    std::string tempName;
    int fd = openUnnamed(folder, name, tempName, why);
    if (fd < 0)
        return Outcome::Failed;
    std::string text = joinLines(lines, false);
    struct stat info;
    // A file system may report a file we just made as someone else's.
    const char *wrong = fstat(fd, &info) == 0 ? refusal(info) : "cannot look at it";
    if (wrong)
        why = wrong;
    std::size_t written = 0;
    bool ok = !wrong && withinSizeLimit(static_cast<off_t>(text.size()), why) && reserveSpace(fd, 0, text.size(), why)
        && writeAll(fd, text, written, why) && syncAndCheckClose(fd, why);
    wipe(text);
    if (ok && stop && !stop->mayCommit()) {
        why = stoppedAtTheEnd;
        ok = false;
    }
    const bool named = ok && linkIntoPlace(fd, tempName, path);
    const int error = errno;
    if (ok && stop)
        (void)stop->committed(named);
    Outcome outcome = ok ? Outcome::Saved : Outcome::Failed;
    if (ok && !named) {
        outcome = error == EEXIST ? Outcome::Again : Outcome::Failed;
        why = describe("cannot name it", error);
    } else if (ok) {
        tempName.clear();
        // Named is saved; an unsynced folder is only said.
        std::string unsynced;
        if (!syncFolder(folder, unsynced))
            notices |= NoticeFolderNotSynced;
    }
    if (!tempName.empty())
        ::unlink(tempName.c_str());
    ::close(fd);
    return outcome;
}

} // namespace NewFile
