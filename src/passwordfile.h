#pragma once

#include <string>
#include <vector>

// Appends the lines, each followed by the platform's line end, to the file at
// `path`, creating it readable by its owner only. All lines go to the system in
// one append, so concurrent savers never split or interleave them; a file that
// does not end in a line end gets one first. Returns true only when every byte
// was written and synced to stable storage and the file closed without error.
bool appendLines(const std::string &path, const std::vector<std::string> &lines);
