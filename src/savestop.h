#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

// The session's end stopping a save under way. Each way of saving has one
// step that puts the lines where others see them: the rename of a
// replacement, the link of a new file, the write and sync of an append. The
// saver asks before that step and reports its end; the stop, once set, lets
// no such step begin, and waits a while for one under way. So its verdict on
// the batch follows from whether the step came first, and the count of
// passwords not saved that is printed then stays true.
class SaveStop
{
public:
    enum class Verdict {
        // The lines are not in the file, and this save will not put them there.
        NotLanded,
        // The lines are in the file.
        Landed,
        // The step is still under way (stuck in the kernel): counted as not
        // landed; an append takes its lines back should the step end after all.
        Unknown,
    };

    SaveStop();
    ~SaveStop();
    SaveStop(const SaveStop &) = delete;
    SaveStop &operator=(const SaveStop &) = delete;

    // A new batch goes to the saver.
    void reset();
    // Stops the batch, waiting up to `wait` for the step under way.
    Verdict stop(std::chrono::milliseconds wait);

    // The saver's side: whether the step may begin. False once stopped;
    // true, and the step is under way until committed().
    bool mayCommit();
    // The step's end, and whether the lines are in the file now. False when
    // the stop gave up waiting for it and counted the lines as not saved.
    bool committed(bool landed);

private:
    std::mutex mutex;
    std::condition_variable stepEnded;
    bool stopped = false;
    bool committing = false;
    bool landed = false;
    bool gaveUp = false;
};
