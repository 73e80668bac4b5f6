#pragma once

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <string>

#include <sys/stat.h>
#include <sys/types.h>

// The steps that the password file's jobs on Linux share: looking at a file,
// making a private one, writing, syncing and reserving room.
namespace FileSteps {

using Clock = std::chrono::steady_clock;

// What one attempt at saving came to: InPlace says to append after all.
enum class Outcome { Saved, Failed, Again, InPlace };

// Why a save that the session's end stopped failed.
constexpr char stoppedAtTheEnd[] = "stopped as the session ended";

// Group's and others' permission bits, which an access list's mask shows in too.
constexpr mode_t othersAccess = S_IRWXG | S_IRWXO;

// Runs a system call again for as long as a signal interrupts it.
template <typename Call>
auto retryInterrupted(Call call)
{
    auto result = call();
    while (result == -1 && errno == EINTR)
        result = call();
    return result;
}

std::string describe(const char *step, int error);

// The notice for a file with this mode made the owner's alone: whether others
// could read it, or only write or run it.
unsigned madePrivateNotice(mode_t mode);

// Why a file with these attributes must not receive passwords; null if it may.
const char *refusal(const struct stat &info);

// Waits until the deadline at most while another copy of the program saves.
// With `readersMayStay`, a shared lock will do where readers hold the file's
// lock: it still keeps out every copy, which all lock it exclusively.
bool lockExclusively(int fd, Clock::time_point deadline, std::string &why, bool readersMayStay = false);

// A private name for a file on its way into place, next to it.
std::string temporaryName(const std::string &folder, const std::string &name, int attempt);

// A new file in the folder, for its owner only, that no one can reach by name
// until it is complete: unnamed where the file system can (O_TMPFILE), else
// under a private temporary name, which goes into `tempName`. Either way
// it is locked while it lives, and files of that naming that a save which
// died left behind (the user's own, locked by no one) are removed first.
int openUnnamed(const std::string &folder, const std::string &name, std::string &tempName, std::string &why);

// The name the kernel gives an open file, for linkat.
std::string procName(int fd);

// Makes a name given or replaced in the folder durable.
bool syncFolder(const std::string &folder, std::string &why);

// False, saying why, when a file that ends at `end` would break the process's
// file size limit, which would cut the write short (or, on an append-only
// file, leave it so): the batch is refused before anything is written.
bool withinSizeLimit(off_t end, std::string &why);

// False, saying why, when the file system plainly has too little room for
// `size` more bytes of the file `info` describes. For an append-only file,
// which cannot give back the blocks a refused reservation kept. Counted as
// generously as the write itself would be: the blocks root may use, and what
// is allocated past the last byte already.
bool roomForAppendOnly(int fd, const struct stat &info, std::size_t size, std::string &why);

// Reserves room for `size` more bytes after `from` without changing the size,
// so that a full disk or quota fails the save before any byte lands. A file
// system without the call goes on as before.
bool reserveSpace(int fd, off_t from, std::size_t size, std::string &why);

// Writes all `size` bytes of `data` at the file's current position; `written`
// counts them as they go.
bool writeAll(int fd, const char *data, std::size_t size, std::size_t &written, std::string &why);
bool writeAll(int fd, const std::string &text, std::size_t &written, std::string &why);

// Syncs the file and checks its close, which on network file systems can
// report a lost write. The lock, and the file itself while it has no name,
// belong to the open file rather than to this descriptor: a duplicate keeps
// both while the close is checked; it replaces `fd`.
bool syncAndCheckClose(int &fd, std::string &why);

} // namespace FileSteps
