#pragma once

class QString;

// Overwrites the characters of `text` in the buffer it shares with all its
// copies, so that every copy that held a password is wiped at once; writing
// through a copy of our own would detach it and wipe only that. A text in
// read-only memory (a literal) holds no password and is left.
void wipeShared(const QString &text);
