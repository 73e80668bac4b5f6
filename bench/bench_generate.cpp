// Cost of one password against the cost of the system random bytes it reads,
// both measured in the same run.
#include <cstdio>
#include <string>
#include <vector>

#include "benchsupport.h"
#include "generator.h"
#include "systemrandom.h"

int main()
{
    std::printf("%8s %14s %14s %12s %8s\n", "length", "password (ns)", "bytes read", "read (ns)", "ratio");
    for (int length : {15, 99}) {
        // The same chunk the panel asks for, so one password is one system call.
        const std::size_t chunk = static_cast<std::size_t>(length) * 3 + 16;
        volatile std::size_t sink = 0;
        const double generate = medianSeconds(15, 20000, [&] {
            SystemRandom source(chunk);
            std::string password;
            if (makePassword(length, true, true, source, password))
                sink = sink + password.size();
        });
        std::vector<unsigned char> bytes(chunk);
        const double read = medianSeconds(15, 20000, [&] {
            if (SystemRandom::fill(bytes.data(), bytes.size()))
                sink = sink + bytes[0];
        });
        std::printf("%8d %14.0f %14zu %12.0f %8.2f\n", length, generate * 1e9, chunk, read * 1e9,
                    generate / read);
    }
    return 0;
}
