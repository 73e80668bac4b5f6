#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

#include "testsupport.h"

template <typename T>
T median(std::vector<T> values)
{
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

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
    return median(times);
}
