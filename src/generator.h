#pragma once

#include <string>

class DrawSource;

// The characters that "Special Characters" adds, in draw order.
extern const char specialCharacters[];

// Builds a password of `length` characters (none when length <= 0). Each position
// takes a class draw (mod 2, or mod 3 with specials), then a digit (mod 10),
// letter (mod 26, then a case draw mod 2 if mixedCase) or special (mod 9) draw.
// Returns false, leaving `password` alone, when the source fails.
bool makePassword(int length, bool mixedCase, bool specialChars, DrawSource &source,
                  std::string &password);

// Entropy in bits of a password made with these settings: exact, from the
// per-position chances, since every position is drawn independently.
double passwordEntropyBits(int length, bool mixedCase, bool specialChars);

// One word for a password's strength: "Poor" below 40 bits, "Weak" below 75,
// "Good" below 100, "Excellent" from 100.
const char *strengthRating(double bits);
