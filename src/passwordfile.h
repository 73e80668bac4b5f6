#pragma once

#include <functional>
#include <string>
#include <vector>

// What a save noticed on its way, besides its verdict; bits for appendLines's `notices`.
enum SaveNotice : unsigned {
    // The file gave group or others some access; it is now the owner's alone.
    NoticeMadePrivate = 1,
    // The file gives group or others some access, and that could not be changed.
    NoticeStillShared = 2,
    // The file's last line was unfinished, as a save cut short by a kill or a
    // power loss leaves it: the new lines start on a line of their own.
    NoticeUnfinishedLine = 4,
};

// Appends the lines, each followed by the platform's line end, to the file at
// `path`. All or nothing, for every error the system reports: it returns true
// only when every byte was written and synced to stable storage and the file
// closed without error. On a failure an existing file is left byte for byte
// as it was, and `reason`, when given, says why in a few words (never a
// line's content). A file that this call created is removed again if it is
// still empty, has no other name, its name still leads to it, and no other
// copy of the program is writing to it. Space for the lines is reserved
// before the first byte is written, where the file system can, so a full
// disk fails the save before anything lands. A kill or power loss in the
// middle of the write can still leave an unfinished last line.
//
// Only a regular file that the user running the program owns is written to:
// symbolic links (reparse points on Windows), pipes, devices, sockets,
// directories, other users' files and files with more than one hard link are
// refused without blocking. A new file is readable by its owner only, and an
// existing one that lets anyone else in is made so before anything is
// written. Copies of the program take an exclusive lock on the file for the
// whole append and wait for it about two seconds at most. A file whose last
// line is unfinished gets a line end first, and so does a non-empty file
// whose last byte cannot be read. `notices`, when given, gets SaveNotice bits.
// `lines` keep their contents; the copy written from is wiped.
bool appendLines(const std::string &path, const std::vector<std::string> &lines,
                 std::string *reason = nullptr, unsigned *notices = nullptr);

// appendLines's signature, for code that is handed the function to use.
using AppendLinesFunction = std::function<bool(const std::string &path, const std::vector<std::string> &lines,
                                               std::string *reason, unsigned *notices)>;

// Each platform's half of appendLines (passwordfile_unix.cpp, passwordfile_win.cpp):
// `why` and `notices` as appendLines's, but always filled.
bool appendToFile(const std::string &path, const std::vector<std::string> &lines, std::string &why,
                  unsigned &notices);

// The bytes that appendLines writes: each line with the platform's line end,
// with one more line end in front when `finishLastLine` is set.
std::string joinLines(const std::vector<std::string> &lines, bool finishLastLine);
