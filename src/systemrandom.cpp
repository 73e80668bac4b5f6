#include "systemrandom.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#include <bcrypt.h>
#else
#include <sys/random.h>
#endif

SystemRandom::SystemRandom(std::size_t chunkBytes)
    : buffer(chunkBytes > 0 ? chunkBytes : 1)
{
    next = buffer.size(); // empty until the first draw
}

SystemRandom::~SystemRandom()
{
    // The bytes decide passwords: leave none of them behind in freed memory.
    volatile unsigned char *p = buffer.data();
    for (std::size_t i = 0; i < buffer.size(); ++i)
        p[i] = 0;
}

bool SystemRandom::draw(std::uint32_t modulus, std::uint32_t &value)
{
    if (modulus == 0 || modulus > 256)
        return false;
    // Bytes at or above the largest multiple of the modulus are thrown away,
    // so every remainder comes from the same number of byte values.
    const unsigned limit = 256 - 256 % modulus;
    for (;;) {
        if (next == buffer.size()) {
            if (!fill(buffer.data(), buffer.size()))
                return false;
            next = 0;
        }
        const unsigned byte = buffer[next];
        buffer[next++] = 0;
        if (byte < limit) {
            value = byte % modulus;
            return true;
        }
    }
}

bool SystemRandom::fill(unsigned char *data, std::size_t size)
{
#ifdef _WIN32
    while (size > 0) {
        const ULONG part = size > 0x10000000 ? 0x10000000 : static_cast<ULONG>(size);
        if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, data, part, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
            return false;
        data += part;
        size -= part;
    }
    return true;
#else
    while (size > 0) {
        const ssize_t got = getrandom(data, size, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
#endif
}
