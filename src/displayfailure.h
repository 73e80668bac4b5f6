#pragma once

// A display that cannot be opened is the user's to fix, not a crash: the
// toolkit would print its plugin diagnostics, advise reinstalling and abort.
// Between watch() and release(), around building the application object, a
// failure there becomes one line naming the display, and exit status 1.
namespace DisplayFailure {

// Holds the toolkit's messages back from here on; `argv` is read for the
// display and platform named on the command line, before the toolkit takes
// them out.
void watch(int argc, char *argv[]);

// The application object is built: the messages held back go out as they
// would have, and from here on messages go where they went before.
void release();

} // namespace DisplayFailure
