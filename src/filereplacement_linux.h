#pragma once

#include <string>
#include <vector>

#include <sys/stat.h>

#include "filesteps_linux.h"

class SaveStop;

// The replacement of a file that others may read: its old content and the new
// lines go to a new private file that takes its place by rename, so that
// whoever opened the old file before reads only what it held.
namespace FileReplacement {

// Replaces the file open as `old`, which `oldInfo` describes and `path` names.
// InPlace, having done nothing, where that cannot be: the folder takes no new
// file (the user may not write to it), the new file would not be private
// either (a file system with fixed permissions), or there is no room for a
// copy, perhaps for the new lines alone. `old` stays open. The rename is the
// step that `stop` (when given) waits for or keeps from beginning.
FileSteps::Outcome replace(int old, const struct stat &oldInfo, const std::string &folder, const std::string &name,
                           const char *path, const std::vector<std::string> &lines, std::string &why,
                           unsigned &notices, SaveStop *stop);

} // namespace FileReplacement
