#include "tellstderr.h"

#ifndef _WIN32
#include <poll.h>
#include <unistd.h>
#endif

#include <cstdio>

#include <QString>

namespace {
// How long a line to standard error may wait for room.
const int stderrWaitMs = 200;
} // namespace

void tellStderr(const QString &text)
{
#ifndef _WIN32
    // A reader that stopped reading (a full pipe, a terminal on hold) would
    // hold the window, and the session's end, for as long as it likes: a line
    // that cannot go within a moment is dropped. A line this short goes whole
    // once there is room.
    pollfd out = {STDERR_FILENO, POLLOUT, 0};
    if (::poll(&out, 1, stderrWaitMs) != 1 || !(out.revents & POLLOUT))
        return;
#endif
    std::fprintf(stderr, "zentrel: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}
