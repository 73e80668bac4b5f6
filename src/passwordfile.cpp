/*
 * Turns lines into the bytes a save writes, and wraps the platform's appendToFile, which always
 * fills its reason and notices, as appendLines, whose reason and notices may be null.
 */
#include "passwordfile.h"

namespace {
#ifdef _WIN32
const char lineEnd[] = "\r\n";
#else
const char lineEnd[] = "\n";
#endif
} // namespace

std::string joinLines(const std::vector<std::string> &lines, bool finishLastLine)
{
    // Sizes the text exactly so it is built in one allocation: lines "ab" and "c" with
    // finishLastLine on Linux take 1 + 3 + 2 = 6 bytes.
    std::size_t size = finishLastLine ? sizeof lineEnd - 1 : 0;
    for (const std::string &line : lines)
        size += line.size() + sizeof lineEnd - 1;
    std::string text;
    text.reserve(size);
    if (finishLastLine)
        text += lineEnd;
    for (const std::string &line : lines) {
        text += line;
        text += lineEnd;
    }
    return text;
}

bool appendLines(const std::string &path, const std::vector<std::string> &lines, std::string *reason,
                 unsigned *notices, SaveStop *stop)
{
    std::string why;
    unsigned noticed = 0;
    const bool ok = appendToFile(path, lines, why, noticed, stop);
    // The reason is passed on only on failure.
    if (!ok && reason)
        *reason = why;
    if (notices)
        *notices = noticed;
    return ok;
}
