#pragma once

#include <string>
#include <vector>

// Appends the lines, each followed by the platform's line end, to the file at
// `path`, creating it readable by its owner only; an existing file keeps its
// permissions. All or nothing: it returns true only when every byte was written
// and synced to stable storage and the file closed without error; on any
// failure the file is left byte for byte as it was, and `reason`, when given,
// says why in a few words (never a line's content).
//
// Only a regular file that the user running the program owns is written to:
// symbolic links (reparse points on Windows), pipes, devices, sockets,
// directories and other users' files are refused without blocking. Copies of
// the program take an exclusive lock on the file for the whole append and wait
// for it about two seconds at most. A file whose last line is unfinished gets
// a line end first, and so does a non-empty file whose last byte cannot be read.
bool appendLines(const std::string &path, const std::vector<std::string> &lines,
                 std::string *reason = nullptr);

// The bytes that appendLines writes: each line with the platform's line end,
// with one more line end in front when `finishLastLine` is set.
std::string joinLines(const std::vector<std::string> &lines, bool finishLastLine);
