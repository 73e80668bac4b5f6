#include "generator.h"

#include "drawsource.h"
#include "wipe.h"

#include <cmath>
#include <cstdint>

const char specialCharacters[] = "@%+!#$~-_";

namespace {
const std::uint32_t specialCount = sizeof specialCharacters - 1;
}

bool makePassword(int length, bool mixedCase, bool specialChars, DrawSource &source,
                  std::string &password)
{
    // Class 0 digits, 1 letters, 2 specials: looked up rather than branched on,
    // since the class is random and a branch on it is mispredicted half the time.
    static const char *const alphabets[3] = {"0123456789", "abcdefghijklmnopqrstuvwxyz",
                                             specialCharacters};
    static const std::uint32_t sizes[3] = {10, 26, specialCount};
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    for (char &c : text) {
        std::uint32_t kind = 0;
        std::uint32_t pick = 0;
        std::uint32_t upper = 0;
        if (!source.draw(specialChars ? 3 : 2, kind) || !source.draw(sizes[kind], pick)
            || (kind == 1 && mixedCase && !source.draw(2, upper))) {
            wipe(text);
            return false;
        }
        c = static_cast<char>(alphabets[kind][pick] - (upper != 0 ? 'a' - 'A' : 0));
    }
    // What `password` held before goes with `text`: an earlier password, perhaps.
    password.swap(text);
    wipe(text);
    return true;
}

double passwordEntropyBits(int length, bool mixedCase, bool specialChars)
{
    if (length <= 0)
        return 0.0;
    // Chance of each character: the class chance split evenly over its members.
    const double classes = specialChars ? 3.0 : 2.0;
    const double letters = mixedCase ? 52.0 : 26.0;
    auto term = [classes](double members) {
        const double p = 1.0 / (classes * members);
        return -members * p * std::log2(p);
    };
    double perPosition = term(10.0) + term(letters);
    if (specialChars)
        perPosition += term(static_cast<double>(specialCount));
    return perPosition * length;
}

const char *strengthRating(double bits)
{
    if (bits < 40)
        return "Poor";
    if (bits < 75)
        return "Weak";
    if (bits < 100)
        return "Good";
    return "Excellent";
}
