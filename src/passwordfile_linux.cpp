// appendLines on Linux. Each of its jobs has a file of its own: the user's
// lock (userlock_linux), a new file (newfile_linux), the replacement of a file
// others may read (filereplacement_linux) and the append in place
// (inplaceappend_linux); this one chooses among them.
#include "passwordfile.h"

#include "filereplacement_linux.h"
#include "filesteps_linux.h"
#include "inplaceappend_linux.h"
#include "newfile_linux.h"
#include "userlock_linux.h"

using namespace FileSteps;

namespace {

// How long a save waits for another copy of the program to finish its own.
const std::chrono::milliseconds lockWait(2000);

// The folder that holds the file, and the file's name in it.
void splitPath(const std::string &path, std::string &folder, std::string &name)
{
    const std::string::size_type slash = path.rfind('/');
    folder = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
    name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// One attempt: makes the file at `path`, replaces it, or appends to it.
Outcome saveOnce(const char *path, const std::string &folder, const std::string &name,
                 const std::vector<std::string> &lines, bool userLocked, Clock::time_point deadline,
                 std::string &why, unsigned &notices, SaveStop *stop)
{
    InPlaceAppend file;
    bool absent = false;
    if (!file.open(path, absent, why))
        return absent ? NewFile::write(folder, name, path, lines, why, notices, stop) : Outcome::Failed;
    // A file that lets anyone but its owner in is not appended to: someone
    // may hold it open already. Where its content cannot be read or the file
    // not be replaced, it is closed to others and appended to, as before.
    bool mayReplace = file.readable && !file.appendOnly;
    for (;;) {
        // The file's own lock as well as the user's, through the copy and the
        // rename: a copy without a runtime folder has only this one, and a
        // writer that takes it waits for the replacement. Anyone who may open
        // a shared file may hold its lock shared, as a reader does: where the
        // user's lock keeps our copies apart, a shared one keeps out every
        // copy without a runtime folder and every writer that locks, and
        // waits for no reader.
        if (!file.lock(deadline, why, userLocked && mayReplace && file.shared()))
            return Outcome::Failed;
        // Size and last byte are read under the lock, so no other copy is mid-write.
        Outcome changed = Outcome::Failed;
        if (!file.lookAgain(path, changed, why))
            return changed;
        if (!mayReplace || !file.shared())
            return file.append(lines, why, notices, stop);
        const Outcome outcome =
            FileReplacement::replace(file.fd, file.info, folder, name, path, lines, why, notices, stop);
        if (outcome != Outcome::InPlace)
            return outcome;
        // Only the permissions can be taken away: under the file's lock, as any append.
        mayReplace = false;
    }
}

} // namespace

bool appendToFile(const std::string &fileName, const std::vector<std::string> &lines, std::string &why,
                  unsigned &notices, SaveStop *stop)
{
    std::string folder;
    std::string name;
    splitPath(fileName, folder, name);
    const Clock::time_point deadline = Clock::now() + lockWait;
    UserLock userLock(folder, name);
    if (!userLock.take(deadline, why))
        return false;
    // A file made, replaced or removed by someone else meanwhile sends the
    // save round again, a few times at most.
    Outcome outcome = Outcome::Again;
    for (int round = 0; outcome == Outcome::Again && round < 4; ++round)
        outcome = saveOnce(fileName.c_str(), folder, name, lines, userLock.exists(), deadline, why, notices, stop);
    return outcome == Outcome::Saved;
}
