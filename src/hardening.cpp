#include "hardening.h"

#ifndef _WIN32
#include <csignal>

#include <sys/resource.h>
#endif
#ifdef __linux__
#include <sys/prctl.h>
#endif

void hardenProcess()
{
#ifdef __linux__
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
#ifndef _WIN32
    const struct rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}
