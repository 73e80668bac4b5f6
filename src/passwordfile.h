#pragma once

#include <functional>
#include <string>
#include <vector>

class SaveStop;

// What a save noticed on its way, besides its verdict; bits for appendLines's `notices`.
enum SaveNotice : unsigned {
    // The file gave group or others some access; it is now the owner's alone.
    NoticeMadePrivate = 1,
    // The file gives group or others some access, and that could not be changed.
    NoticeStillShared = 2,
    // The file's last line was unfinished, as a save cut short by a kill or a
    // power loss leaves it: the new lines start on a line of their own.
    NoticeUnfinishedLine = 4,
    // The rows are in the file under its name, but the folder could not be
    // synced: a power loss soon after could still undo the new name.
    NoticeFolderNotSynced = 8,
    // The file let group or others write or run it, though not read it; it is
    // now the owner's alone.
    NoticeClosedToWriters = 16,
};

// Appends the lines, each followed by the platform's line end, to the file at
// `path`. All or nothing, for every error the system reports: it returns true
// only when every byte was written and synced to stable storage and the file
// closed without error. On a failure an existing file is left byte for byte
// as it was, and `reason`, when given, says why in a few words (never a
// line's content). A batch that would take the file beyond the process's
// file size limit is refused before anything is written. Space for the lines
// is reserved before the first byte is written, where the file system can, so
// a full disk fails the save before anything lands; only for an append-only
// file, whose reservation cannot be undone, is the free space (root's
// reserve included, for root) checked first. Space that an earlier save cut
// short by a kill left reserved past the end is given back, where the file is
// not append-only. A kill or power loss in the middle of an append can still
// leave an unfinished last line.
//
// Only a regular file that the user running the program owns is written to:
// symbolic links (reparse points on Windows), pipes, devices, sockets,
// directories, other users' files and files with more than one hard link are
// refused without blocking. A new file is readable by its owner only and is
// written whole before it gets its name (on Linux unnamed, or under a
// private temporary name, then linked where no file has appeared meanwhile;
// otherwise the lines go to the one that did): a failure leaves no file
// behind. On Windows a new file that is then refused is removed through its
// handle. An existing file that lets anyone else in (Linux: mode bits or an
// access list) is, on Linux where it can be read and is not
// append-only, not appended to: its content and the lines go to a new
// owner-only file that replaces it by rename, so a descriptor opened on it
// before never sees a new line; elsewhere it is made owner-only before
// anything is written (on Windows, SYSTEM, Administrators and the owner keep
// their entries). Copies of the program keep apart with an exclusive lock
// and wait for it about two seconds at most: on Linux one in the
// user's runtime folder (XDG_RUNTIME_DIR), which no one else can take, and,
// for a file that is appended to, the file's own; on Windows the file's
// range lock. A file whose last line is unfinished gets a line end first, and
// so does a non-empty file whose last byte cannot be read. `notices`, when
// given, gets SaveNotice bits. `lines` keep their contents; the copies
// written from are wiped. `stop`, when given, can stop the save before its
// lines land (SaveStop says how); a stopped save fails, leaving the file as
// it was.
bool appendLines(const std::string &path, const std::vector<std::string> &lines,
                 std::string *reason = nullptr, unsigned *notices = nullptr, SaveStop *stop = nullptr);

// appendLines's signature, for code that is handed the function to use.
using AppendLinesFunction = std::function<bool(const std::string &path, const std::vector<std::string> &lines,
                                               std::string *reason, unsigned *notices, SaveStop *stop)>;

// Each platform's half of appendLines (passwordfile_linux.cpp, passwordfile_win.cpp):
// `why` and `notices` as appendLines's, but always filled.
bool appendToFile(const std::string &path, const std::vector<std::string> &lines, std::string &why,
                  unsigned &notices, SaveStop *stop);

// The bytes that appendLines writes: each line with the platform's line end,
// with one more line end in front when `finishLastLine` is set.
std::string joinLines(const std::vector<std::string> &lines, bool finishLastLine);
