#pragma once

#include "drawsource.h"

#include <cstddef>
#include <vector>

// Draws from the operating system's cryptographically secure generator
// (getrandom on Linux, BCryptGenRandom on Windows). Never falls back to a
// weaker generator: when the system generator fails, draw() fails.
class SystemRandom final : public DrawSource
{
public:
    // chunkBytes: how many bytes to fetch from the system per refill; sizing it
    // to the expected need keeps a password to one system call.
    explicit SystemRandom(std::size_t chunkBytes = 64);
    ~SystemRandom() override;

    SystemRandom(const SystemRandom &) = delete;
    SystemRandom &operator=(const SystemRandom &) = delete;

    // Supports moduli 1 to 256; any other modulus fails.
    bool draw(std::uint32_t modulus, std::uint32_t &value) override;

    // Fills the whole buffer from the system generator.
    static bool fill(unsigned char *buffer, std::size_t size);

private:
    std::vector<unsigned char> buffer;
    std::size_t next = 0;
};
