// appendLines on POSIX systems.
#include "passwordfile.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif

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

using Clock = std::chrono::steady_clock;

// The folder that holds the file, and the file's name in it.
void splitPath(const std::string &path, std::string &folder, std::string &name)
{
    const std::string::size_type slash = path.rfind('/');
    folder = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
    name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// Copies of the program keep apart through a lock that only this user can
// take: anyone who may open the password file may hold its own lock for ever,
// and a file others could read is exactly the one a save must replace. The
// lock is a file in the user's private runtime folder, one for each folder and
// name saved to. -1 when there is no such folder (no session set one up); the
// file's own lock is all there is then.
int openUserLock(const std::string &folder, const std::string &name)
{
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat place;
    struct stat where;
    if (!runtime || runtime[0] != '/' || lstat(runtime, &place) != 0 || !S_ISDIR(place.st_mode)
        || place.st_uid != geteuid() || (place.st_mode & (S_IRWXG | S_IRWXO)) != 0
        || stat(folder.c_str(), &where) != 0)
        return -1;
    std::uint64_t hash = 14695981039346656037ull; // FNV-1a: the same in every build
    for (const unsigned char c : name)
        hash = (hash ^ c) * 1099511628211ull;
    char lockName[80];
    std::snprintf(lockName, sizeof lockName, "/zentrel-%llx-%llx-%016llx.lock",
                  static_cast<unsigned long long>(where.st_dev), static_cast<unsigned long long>(where.st_ino),
                  static_cast<unsigned long long>(hash));
    const std::string lockPath = runtime + std::string(lockName);
    const int fd = retryInterrupted([&] {
        return ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                      S_IRUSR | S_IWUSR);
    });
    struct stat info;
    if (fd >= 0 && (fstat(fd, &info) != 0 || refusal(info) != nullptr || (info.st_mode & (S_IRWXG | S_IRWXO)))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Waits until the deadline at most while another copy of the program saves.
bool lockExclusively(int fd, Clock::time_point deadline, std::string &why)
{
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

// Opens an existing file for appending without blocking and without following
// a symbolic link. Every link is refused, not only other users' ones: whoever
// may write to the directory can swap a link between any check of its owner
// and the open, and the file is a plain name in the working directory, which
// needs no link. `readable` tells whether its bytes can be read back; `absent`
// that there is no file of that name, which is no error.
int openExisting(const char *path, bool &readable, bool &absent, std::string &why)
{
    absent = false;
    // Look before opening: opening a pipe or a device can block or act on it.
    struct stat info;
    if (lstat(path, &info) != 0) {
        absent = errno == ENOENT;
        if (!absent)
            why = describe("cannot look at it", errno);
        return -1;
    }
    if (const char *wrong = refusal(info)) {
        why = wrong;
        return -1;
    }
    const int flags = O_APPEND | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK;
    auto openAs = [=](int access) { return retryInterrupted([=] { return ::open(path, access | flags); }); };
    int fd = openAs(O_RDWR);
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

// A private name for a file on its way into place, next to it.
std::string temporaryName(const std::string &folder, const std::string &name, int attempt)
{
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".%ld.%lld.%d.tmp", static_cast<long>(getpid()),
                  static_cast<long long>(Clock::now().time_since_epoch().count()), attempt);
    return folder + "/." + name + suffix;
}

// A new file in the folder, for its owner only, that no one can reach by name
// until it is complete: unnamed where the file system can (O_TMPFILE), else
// under a private temporary name, which goes into `tempName`.
int openUnnamed(const std::string &folder, const std::string &name, std::string &tempName, std::string &why)
{
    tempName.clear();
#ifdef O_TMPFILE
    const int unnamed = retryInterrupted(
        [&] { return ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, S_IRUSR | S_IWUSR); });
    if (unnamed >= 0)
        return unnamed;
#endif
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = temporaryName(folder, name, attempt);
        const int fd = retryInterrupted([&] {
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

// The name the kernel gives an open file, for linkat.
std::string procName(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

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

// Puts the finished file in the place of the one at `path`, in one step.
bool replaceInPlace(int fd, std::string &tempName, const std::string &folder, const std::string &name,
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

// Makes a name given or replaced in the folder durable.
bool syncFolder(const std::string &folder, std::string &why)
{
    const int fd = retryInterrupted([&] { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    const bool synced = fd >= 0 && (retryInterrupted([fd] { return ::fsync(fd); }) == 0 || errno == EINVAL);
    if (!synced)
        why = describe("cannot sync its folder", errno);
    if (fd >= 0)
        ::close(fd);
    return synced;
}

// Whether the file carries the append-only attribute (chattr +a): it cannot
// be cut back, replaced or have its permissions changed.
bool appendOnly(int fd)
{
#ifdef FS_IOC_GETFLAGS
    int flags = 0;
    return ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_APPEND_FL) != 0;
#else
    (void)fd;
    return false;
#endif
}

// Whether a file of `size` bytes would break the process's file size limit,
// which would cut the write short (or, on an append-only file, leave it so).
bool beyondSizeLimit(off_t size)
{
    struct rlimit limit;
    return getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
        && static_cast<unsigned long long>(size) > static_cast<unsigned long long>(limit.rlim_cur);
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

// One append to an existing file, from the locked file on: what it has done
// so far, and how to end it when something fails.
struct Save {
    int fd = -1;
    off_t oldSize = 0;
    bool appendOnly = false;
    bool reserved = false;
    struct stat info = {};

    // Ends a failed save: cuts off what it wrote, then closes, which drops the lock.
    bool fail(bool wroteSome, std::string &why) const
    {
        if (wroteSome)
            cutBack(fd, oldSize, why);
        else if (reserved && !appendOnly)
            // Gives back space reserved past the end and not used.
            (void)retryInterrupted([this] { return ::ftruncate(fd, oldSize); });
        ::close(fd);
        return false;
    }
};

// Reserves room for `size` more bytes after `from` without changing the size,
// so that a full disk or quota fails the save before any byte lands. A file
// system without the call goes on as before; a batch beyond the file size
// limit is refused here, before anything is written.
bool reserveSpace(int fd, off_t from, std::size_t size, const Save *appendOnlyFile, std::string &why)
{
    if (beyondSizeLimit(from + static_cast<off_t>(size))) {
        why = describe("cannot write", EFBIG);
        return false;
    }
    if (size == 0)
        return true;
#ifdef __linux__
    // A refused reservation may keep the blocks it got, and an append-only file
    // cannot give them back: there, plainly too little room fails the save
    // without asking. Counted as generously as the write itself would be: the
    // blocks root may use, and what is allocated past the last byte already.
    if (appendOnlyFile) {
        struct statvfs room;
        const struct stat &info = appendOnlyFile->info;
        if (fstatvfs(fd, &room) == 0 && room.f_frsize > 0 && room.f_blocks > 0) {
            const unsigned long long blocks = geteuid() == 0 ? room.f_bfree : room.f_bavail;
            const long long slack = static_cast<long long>(info.st_blocks) * 512 - info.st_size;
            const unsigned long long free = blocks * room.f_frsize + (slack > 0 ? slack : 0);
            if (free < size) {
                why = describe("cannot reserve space", ENOSPC);
                return false;
            }
        }
    }
    if (retryInterrupted([&] { return ::fallocate(fd, FALLOC_FL_KEEP_SIZE, from, static_cast<off_t>(size)); })
            != 0
        && (errno == ENOSPC || errno == EDQUOT || errno == EFBIG)) {
        why = describe("cannot reserve space", errno);
        return false;
    }
#else
    (void)fd;
    (void)appendOnlyFile;
#endif
    return true;
}

// Writes all of `text` at the file's current position.
bool writeAll(int fd, const char *data, std::size_t size, std::size_t &written, std::string &why)
{
    // One write normally takes it all; loop only for the rare short write.
    while (written < size) {
        const ssize_t part = retryInterrupted([&] { return ::write(fd, data + written, size - written); });
        if (part <= 0) {
            why = describe("cannot write", part < 0 ? errno : EIO);
            return false;
        }
        written += static_cast<std::size_t>(part);
    }
    return true;
}

bool writeAll(int fd, const std::string &text, std::size_t &written, std::string &why)
{
    return writeAll(fd, text.data(), text.size(), written, why);
}

// Syncs the file and checks its close, which on network file systems can
// report a lost write. The lock, and the file itself while it has no name,
// belong to the open file rather than to this descriptor: a duplicate keeps
// both while the close is checked; it replaces `fd`.
bool syncAndCheckClose(int &fd, std::string &why)
{
    // Whatever the reason, an unsynced file is no saved file.
    if (retryInterrupted([fd] { return ::fsync(fd); }) != 0) {
        why = describe("cannot sync", errno);
        return false;
    }
    const int spare = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (spare < 0) {
        why = describe("cannot keep it open", errno);
        return false;
    }
    const bool closed = ::close(fd) == 0;
    fd = spare;
    if (!closed)
        why = describe("cannot close", errno);
    return closed;
}

// Appends to the locked file: writes the bytes, syncs and closes; on any
// failure the file is as it was.
bool appendDurably(Save &save, const std::string &text, std::string &why)
{
    if (!reserveSpace(save.fd, save.oldSize, text.size(), save.appendOnly ? &save : nullptr, why))
        return save.fail(false, why);
    save.reserved = true;
    std::size_t written = 0;
    if (!writeAll(save.fd, text, written, why))
        return save.fail(written > 0, why);
    if (!syncAndCheckClose(save.fd, why))
        return save.fail(written > 0, why);
    ::close(save.fd); // the data was judged by the close above
    return true;
}

// What one attempt at saving came to: InPlace says to append after all.
enum class Outcome { Saved, Failed, Again, InPlace };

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

// A new file, written whole and synced while it has no name, then linked in
// place only if no file has taken the name meanwhile (Again then, to append
// to that one). A failure leaves no name behind to remove.
Outcome writeNewFile(const std::string &folder, const std::string &name, const char *path,
                     const std::vector<std::string> &lines, std::string &why)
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
    bool ok = !wrong && reserveSpace(fd, 0, text.size(), nullptr, why) && writeAll(fd, text, written, why)
        && syncAndCheckClose(fd, why);
    wipe(text);
    Outcome outcome = ok ? Outcome::Saved : Outcome::Failed;
    if (ok && !linkIntoPlace(fd, tempName, path)) {
        outcome = errno == EEXIST ? Outcome::Again : Outcome::Failed;
        why = describe("cannot name it", errno);
    } else if (ok) {
        tempName.clear();
        if (!syncFolder(folder, why))
            outcome = Outcome::Failed;
    }
    if (!tempName.empty())
        ::unlink(tempName.c_str());
    ::close(fd);
    return outcome;
}

// Writes the old content and the new rows to a new private file and puts it
// in the place of the old one, so that whoever opened the old file before
// reads only what it held. InPlace, having done nothing, where that cannot
// be: the folder takes no new file (the user may not write to it), the new
// file would not be private either (a file system with fixed permissions),
// or there is no room for a copy, perhaps for the new lines alone.
Outcome replaceFile(int old, const struct stat &oldInfo, const std::string &folder, const std::string &name,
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
    // The owner's permissions as they were, no one else's.
    if (!wrong
        && (::fchmod(fd, oldInfo.st_mode & S_IRWXU) != 0 || fstat(fd, &made) != 0
            || (made.st_mode & (S_IRWXG | S_IRWXO)) != 0))
        return abandon();
    if (wrong)
        why = wrong;
    char last = '\n';
    bool ok = !wrong
        && (oldInfo.st_size == 0 || retryInterrupted([&] { return ::pread(old, &last, 1, oldInfo.st_size - 1); }) == 1);
    if (!wrong && !ok)
        why = describe("cannot read it", errno);
    if (ok && !lines.empty() && last != '\n')
        notices |= NoticeUnfinishedLine;
    std::string text = joinLines(lines, !lines.empty() && last != '\n');
    if (ok && !reserveSpace(fd, 0, static_cast<std::size_t>(oldInfo.st_size) + text.size(), nullptr, why)) {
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
    ok = ok && replaceInPlace(fd, tempName, folder, name, path, why) && syncFolder(folder, why);
    if (!tempName.empty())
        ::unlink(tempName.c_str());
    ::close(fd);
    if (ok)
        notices |= NoticeMadePrivate;
    return ok ? Outcome::Saved : Outcome::Failed;
}

// One attempt: appends to the file at `path`, replaces it, or makes it.
Outcome saveOnce(const char *path, const std::string &folder, const std::string &name,
                 const std::vector<std::string> &lines, bool userLocked, Clock::time_point deadline,
                 std::string &why, unsigned &notices)
{
    bool readable = false;
    bool absent = false;
    Save save;
    save.fd = openExisting(path, readable, absent, why);
    if (save.fd < 0)
        return absent ? writeNewFile(folder, name, path, lines, why) : Outcome::Failed;
    struct stat &info = save.info;
    if (fstat(save.fd, &info) != 0) {
        why = describe("cannot look at it", errno);
        save.fail(false, why);
        return Outcome::Failed;
    }
    save.appendOnly = appendOnly(save.fd);
    // A file that lets anyone but its owner in, by its mode bits or an access
    // list (whose mask shows in the group bits), is not appended to: someone
    // may hold it open already. Where its content cannot be read or the file
    // not be replaced, it is closed to others and appended to, as before.
    bool mayReplace = readable && !save.appendOnly;
    auto replaceable = [&] { return mayReplace && (info.st_mode & (S_IRWXG | S_IRWXO)) != 0; };
    // Anyone who may open the file may hold its lock: a file to replace needs
    // none where the user's own lock keeps copies apart.
    bool locked = false;
    for (;;) {
        if (!locked && !(userLocked && replaceable())) {
            if (!lockExclusively(save.fd, deadline, why)) {
                ::close(save.fd);
                return Outcome::Failed;
            }
            locked = true;
        }
        // Size and last byte are read under the lock, so no other copy is mid-write.
        if (fstat(save.fd, &info) != 0) {
            why = describe("cannot look at it", errno);
            save.fail(false, why);
            return Outcome::Failed;
        }
        // Removed, or moved away (an editor saving by rename, a sync tool)
        // while this save waited: the name leads elsewhere now.
        struct stat named;
        if (info.st_nlink == 0 || lstat(path, &named) != 0 || named.st_dev != info.st_dev
            || named.st_ino != info.st_ino) {
            why = info.st_nlink == 0 ? "removed while waiting to save" : "moved while waiting to save";
            ::close(save.fd);
            return Outcome::Again;
        }
        if (!replaceable())
            break;
        const Outcome outcome = replaceFile(save.fd, info, folder, name, path, lines, why, notices);
        if (outcome != Outcome::InPlace) {
            ::close(save.fd);
            return outcome;
        }
        // Only the permissions can be taken away: under the file's lock, as any append.
        mayReplace = false;
    }
    // Some file systems (FAT, some network mounts) keep fixed permissions;
    // saving goes on there.
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        notices |= ::fchmod(save.fd, info.st_mode & S_IRWXU) == 0 ? NoticeMadePrivate : NoticeStillShared;
    save.oldSize = info.st_size;
    // What a kill left reserved past the end goes back, where it can.
    if (!save.appendOnly && reservedPastEnd(info))
        (void)retryInterrupted([&] { return ::ftruncate(save.fd, save.oldSize); });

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
    const bool saved = appendDurably(save, text, why);
    wipe(text);
    return saved ? Outcome::Saved : Outcome::Failed;
}

} // namespace

bool appendToFile(const std::string &fileName, const std::vector<std::string> &lines, std::string &why,
                  unsigned &notices)
{
    std::string folder;
    std::string name;
    splitPath(fileName, folder, name);
    const Clock::time_point deadline = Clock::now() + lockWait;
    const int userLock = openUserLock(folder, name);
    if (userLock >= 0 && !lockExclusively(userLock, deadline, why)) {
        ::close(userLock);
        return false;
    }
    // A file made, replaced or removed by someone else meanwhile sends the
    // save round again, a few times at most.
    Outcome outcome = Outcome::Again;
    for (int round = 0; outcome == Outcome::Again && round < 4; ++round)
        outcome = saveOnce(fileName.c_str(), folder, name, lines, userLock >= 0, deadline, why, notices);
    if (userLock >= 0)
        ::close(userLock);
    return outcome == Outcome::Saved;
}
