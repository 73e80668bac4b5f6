#pragma once

#include <string>
#include <vector>

// Overwrites the whole buffer of a string that held a password, up to its
// capacity, in a way the compiler may not leave out, and empties it: freed
// memory, swap and core files then hold no copy of it.
void wipe(std::string &text);

// The same for every line, and empties the list.
void wipe(std::vector<std::string> &lines);

// The same for raw bytes.
void wipe(void *data, std::size_t size);
