#include "systemrandom.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#include <bcrypt.h>
#else
#include <sys/random.h>
#endif

#include "wipe.h"

SystemRandom::SystemRandom(std::size_t chunkBytes)
    : buffer(chunkBytes > 0 ? chunkBytes : 1)
{
    next = buffer.size(); // empty until the first draw
}

SystemRandom::~SystemRandom()
{
    // The bytes decide passwords: leave none of them behind in freed memory.
    wipe(buffer.data(), buffer.size());
}

bool SystemRandom::draw(std::uint32_t modulus, std::uint32_t &value)
{
    if (modulus == 0 || modulus > 256)
        return false;
    // Lemire's multiply-and-reject: byte * modulus spreads the 256 byte values
    // over modulus buckets; a product whose low byte falls below 256 % modulus
    // is surplus and thrown away, so every bucket keeps exactly as many byte
    // values as the others. The division is paid only when a rejection is possible.
    for (;;) {
        if (next == buffer.size()) {
            if (!fill(buffer.data(), buffer.size()))
                return false;
            next = 0;
        }
        const unsigned product = buffer[next++] * modulus;
        const unsigned low = product & 0xFFu;
        if (low >= modulus || low >= 256 % modulus) {
            value = product >> 8;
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
