#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

#include "filesteps_linux.h"

class SaveStop;

// The append to an existing password file in place: opened without blocking
// or following a link, locked, looked at again under the lock, then written,
// synced and closed. On any failure the file is left as it was.
class InPlaceAppend
{
public:
    InPlaceAppend() = default;
    ~InPlaceAppend();
    InPlaceAppend(const InPlaceAppend &) = delete;
    InPlaceAppend &operator=(const InPlaceAppend &) = delete;

    // Opens the file at `path` for appending. Every link is refused, not only
    // other users' ones: whoever may write to the directory can swap a link
    // between any check of its owner and the open, and the file is a plain
    // name in the working directory, which needs no link. `absent` says that
    // there is no file of that name, which is no error.
    bool open(const char *path, bool &absent, std::string &why);
    // Takes the file's own lock, waiting until the deadline at most: shared
    // where `readersMayStay` and others hold it shared, else exclusive (a
    // shared one taken before is made exclusive).
    bool lock(FileSteps::Clock::time_point deadline, std::string &why, bool readersMayStay);
    // Looks at the file again, for its size and permissions as they are now.
    // False when it cannot be written as opened: `outcome` Again when it was
    // removed or moved away while this save waited, for the save to go round
    // to whatever the name leads to now; Failed when it cannot be looked at.
    bool lookAgain(const char *path, FileSteps::Outcome &outcome, std::string &why);
    // Whether the file lets anyone but its owner in, by its mode bits or an
    // access list (whose mask shows in the group bits).
    bool shared() const;
    // Appends the lines, making the file the owner's alone first where it can.
    // The write and its sync are the step that `stop` (when given) waits for
    // or keeps from beginning.
    FileSteps::Outcome append(const std::vector<std::string> &lines, std::string &why, unsigned &notices,
                              SaveStop *stop);

    int fd = -1;
    // As the last look found the file.
    struct stat info = {};
    // Whether its bytes can be read back.
    bool readable = false;
    // Whether it carries the append-only attribute (chattr +a): it cannot be
    // cut back, replaced or have its permissions changed.
    bool appendOnly = false;

private:
    bool lastLineUnfinished(unsigned &notices) const;
    bool appendDurably(const std::string &text, std::string &why, SaveStop *stop);
    bool fail(off_t from, std::size_t written, std::string &why);

    bool locked = false;
    bool lockedAlone = false;
    off_t oldSize = 0;
    bool reserved = false;
};
