#pragma once

#include <string>

#include "filesteps_linux.h"

// Copies of the program keep apart through a lock that only this user can
// take: anyone who may open the password file may hold its own lock for ever,
// and a file others could read is exactly the one a save must replace. The
// lock is a file in the user's private runtime folder, one for each folder and
// name saved to. There is none when there is no such folder (no session set
// one up); the file's own lock is all there is then.
class UserLock
{
public:
    UserLock(const std::string &folder, const std::string &name);
    ~UserLock();
    UserLock(const UserLock &) = delete;
    UserLock &operator=(const UserLock &) = delete;

    // Whether there is a lock to take.
    bool exists() const;
    // Waits until the deadline at most while another copy of the program
    // saves; true at once when there is no lock.
    bool take(FileSteps::Clock::time_point deadline, std::string &why);

private:
    int fd = -1;
};
