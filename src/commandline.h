#pragma once

// The program's identity and its command line. Zentrel has no options of its
// own beyond --help and --version; the toolkit takes its own (-style,
// -reverse, -platform ...) out of the arguments when the application object
// is built.

// Names the program, gives its version and desktop entry, and on Qt 5 turns
// high-DPI scaling on. Call before the application object exists.
void prepareApplication();

// Answers --help and --version on standard output and ends the process with
// status 0, before any window system is needed, so both work over SSH and
// without a display. Help comes in the user's language. Returns when neither
// is asked for.
void answerHelpOrVersion(int argc, char *argv[]);

// With no window system named in the environment or on the command line, the
// application object would abort before the arguments are looked at. Then
// this lets the toolkit take its own options on the offscreen platform and
// judges what is left as acceptCommandLine() does. True when nothing is wrong
// or a window system may be there; call before the application object exists.
bool acceptCommandLineWithoutDisplay(int argc, char *argv[]);

// After the application object has taken the toolkit's options: true when
// nothing is left over; otherwise says what is wrong on standard error.
bool acceptCommandLine();
