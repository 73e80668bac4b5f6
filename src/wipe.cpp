#include "wipe.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <string.h>
#endif

void wipe(void *data, std::size_t size)
{
    if (size == 0)
        return;
#ifdef _WIN32
    SecureZeroMemory(data, size);
#else
    explicit_bzero(data, size);
#endif
}

void wipe(std::string &text)
{
    // Growing to the capacity reaches the bytes past the end, which an earlier,
    // longer content may have left, without writing outside the string.
    text.resize(text.capacity());
    wipe(&text[0], text.size());
    text.clear();
}

void wipe(std::vector<std::string> &lines)
{
    for (std::string &line : lines)
        wipe(line);
    lines.clear();
}
