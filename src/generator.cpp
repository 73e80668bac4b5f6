#include "generator.h"

#include "drawsource.h"

#include <cmath>
#include <cstdint>

const char specialCharacters[] = "@%+!#$~-_";

namespace {
const std::uint32_t specialCount = sizeof specialCharacters - 1;
}

bool makePassword(int length, bool mixedCase, bool specialChars, DrawSource &source,
                  std::string &password)
{
    std::string text;
    text.reserve(length > 0 ? static_cast<std::size_t>(length) : 0);
    for (int i = 0; i < length; ++i) {
        std::uint32_t kind = 0;
        std::uint32_t pick = 0;
        if (!source.draw(specialChars ? 3 : 2, kind))
            return false;
        if (kind == 0) {
            if (!source.draw(10, pick))
                return false;
            text += static_cast<char>('0' + pick);
        } else if (kind == 1) {
            if (!source.draw(26, pick))
                return false;
            std::uint32_t upper = 0;
            if (mixedCase && !source.draw(2, upper))
                return false;
            text += static_cast<char>((upper != 0 ? 'A' : 'a') + pick);
        } else {
            if (!source.draw(specialCount, pick))
                return false;
            text += specialCharacters[pick];
        }
    }
    password.swap(text);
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
