#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

// Median seconds per call of `work` over `rounds` rounds of `calls` calls:
// the median shrugs off the odd round that the machine disturbs.
template <typename Work>
double medianSeconds(int rounds, int calls, Work work)
{
    std::vector<double> times;
    for (int r = 0; r < rounds; ++r) {
        const auto start = std::chrono::steady_clock::now();
        for (int c = 0; c < calls; ++c)
            work();
        const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
        times.push_back(spent.count() / calls);
    }
    std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
    return times[times.size() / 2];
}
