#pragma once

#include <cstdint>

// Where password generation takes its random numbers from. The program uses the
// operating system's generator; tests feed scripted numbers through the same seam.
class DrawSource
{
public:
    virtual ~DrawSource() = default;

    // Sets value to a number in [0, modulus), each equally likely.
    // Returns false, leaving value alone, when no random number can be had.
    virtual bool draw(std::uint32_t modulus, std::uint32_t &value) = 0;
};
