/*
 * Shares four flags under one mutex between the saver's thread, which calls mayCommit() before its
 * landing step and committed() after, and a stopping thread; reset() clears them for each batch.
 */
#include "savestop.h"

SaveStop::SaveStop() = default;

SaveStop::~SaveStop() = default;

void SaveStop::reset()
{
    const std::lock_guard<std::mutex> hold(mutex);
    stopped = false;
    committing = false;
    landed = false;
    gaveUp = false;
}

SaveStop::Verdict SaveStop::stop(std::chrono::milliseconds wait)
{
    std::unique_lock<std::mutex> hold(mutex);
    stopped = true;
    // Returns at once when no step is under way; on timeout committing stays set, and gaveUp makes
    // committed() report the lines as counted unsaved.
    if (!stepEnded.wait_for(hold, wait, [this] { return !committing; })) {
        gaveUp = true;
        return Verdict::Unknown;
    }
    return landed ? Verdict::Landed : Verdict::NotLanded;
}

bool SaveStop::mayCommit()
{
    const std::lock_guard<std::mutex> hold(mutex);
    if (stopped)
        return false;
    committing = true;
    return true;
}

bool SaveStop::committed(bool done)
{
    bool counted = true;
    {
        const std::lock_guard<std::mutex> hold(mutex);
        committing = false;
        landed = landed || done;
        counted = !gaveUp;
    }
    stepEnded.notify_all();
    return counted;
}
