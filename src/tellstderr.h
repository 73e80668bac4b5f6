#pragma once

class QString;

// One line on standard error, "zentrel: " before it, for a terminal or the
// journal; never a password. A line that cannot go within a moment is dropped.
void tellStderr(const QString &text);
