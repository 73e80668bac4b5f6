#include "hardening.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/resource.h>
#endif
#ifdef __linux__
#include <sys/prctl.h>
#endif

void hardenProcess()
{
#ifdef _WIN32
    // A DLL asked for by name is not looked for in the working folder, which
    // is where Passwords.txt goes and which others may write to (a shared or
    // downloads folder), nor along PATH: only in the program's own folder and
    // the system's. The toolkit loads its plugins by full path.
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    SetSearchPathMode(BASE_SEARCH_PATH_ENABLE_SAFE_SEARCHMODE | BASE_SEARCH_PATH_PERMANENT);
    // A corrupted heap ends the process rather than letting it go on.
    HeapSetInformation(nullptr, HeapEnableTerminationOnCorruption, nullptr, 0);
#endif
#ifdef __linux__
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
#ifndef _WIN32
    // Started with a standard descriptor closed, the process would hand its
    // number to the next file it opens, and the reason for a failed save,
    // meant for standard error, would land there: in the display connection,
    // which then breaks and takes the unsaved rows with it. /dev/null holds
    // the place; opening takes the lowest free number.
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF)
            open("/dev/null", O_RDWR);
    }
    const struct rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    std::signal(SIGXFSZ, SIG_IGN);
    // Standard error may be a pipe whose reader is gone (a pager that was
    // quit): writing the reason for a failed save must not end the program.
    std::signal(SIGPIPE, SIG_IGN);
#endif
}
