#pragma once

#include <string>
#include <vector>

#include "filesteps_linux.h"

class SaveStop;

// A new password file, for its owner only, written whole and synced while it
// has no name, then linked in place only if no file has taken the name
// meanwhile (Again then, to append to that one). A failure leaves no name
// behind to remove. Once named it is saved: a folder that cannot be synced
// then is NoticeFolderNotSynced in `notices`. Giving it the name is the step
// that `stop` (when given) waits for or keeps from beginning.
namespace NewFile {

FileSteps::Outcome write(const std::string &folder, const std::string &name, const char *path,
                         const std::vector<std::string> &lines, std::string &why, unsigned &notices,
                         SaveStop *stop);

} // namespace NewFile
