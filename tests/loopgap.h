#pragma once

#include <functional>

#include <QtGlobal>

// Runs the event loop for `ms`, or until `done` says so, ticking every 5 ms,
// with `act` (when given) run from the loop once it turns; returns the longest
// gap between two ticks, in milliseconds: how long the window could not answer.
// Shared by the tests and the benchmarks.
qint64 longestLoopGap(int ms, const std::function<void()> &act = nullptr,
                      const std::function<bool()> &done = nullptr);
