/*
 * Opens a per-user lock file in XDG_RUNTIME_DIR, named from the device and inode of `folder` and a
 * hash of `name`, so every path to the same folder meets one lock.
 */
#include "userlock_linux.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace FileSteps;

UserLock::UserLock(const std::string &folder, const std::string &name)
{
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat place;
    struct stat where;
    // The runtime directory must be absolute, a real directory (lstat sees no symlink), owned by
    // the effective user and closed to others.
    if (!runtime || runtime[0] != '/' || lstat(runtime, &place) != 0 || !S_ISDIR(place.st_mode)
        || place.st_uid != geteuid() || (place.st_mode & othersAccess) != 0 || stat(folder.c_str(), &where) != 0)
        return;
    std::uint64_t hash = 14695981039346656037ull; // FNV-1a: the same in every build
    for (const unsigned char c : name)
        hash = (hash ^ c) * 1099511628211ull;
    char lockName[80];
    // The name fits 80 bytes: 9 for the prefix, up to 16 hex digits each for device and inode, two
    // dashes, 16 for the hash and 5 for the suffix, 64 in all.
    std::snprintf(lockName, sizeof lockName, "/zentrel-%llx-%llx-%016llx.lock",
                  static_cast<unsigned long long>(where.st_dev), static_cast<unsigned long long>(where.st_ino),
                  static_cast<unsigned long long>(hash));
    const std::string lockPath = runtime + std::string(lockName);
    fd = retryInterrupted([&] {
        // O_NOFOLLOW refuses a planted symlink; a new file is readable and writable by its owner
        // only.
        return ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                      S_IRUSR | S_IWUSR);
    });
    struct stat info;
    if (fd >= 0 && (fstat(fd, &info) != 0 || refusal(info) != nullptr || (info.st_mode & othersAccess))) {
        ::close(fd);
        fd = -1;
    }
}

UserLock::~UserLock()
{
    if (fd >= 0)
        ::close(fd);
}

bool UserLock::exists() const
{
    return fd >= 0;
}

bool UserLock::take(Clock::time_point deadline, std::string &why)
{
    // Without a lock file take() succeeds unlocked.
    return fd < 0 || lockExclusively(fd, deadline, why);
}
