#pragma once

// The program's command line. Zentrel has no options of its own beyond --help
// and --version; the toolkit takes its own (-style, -reverse, -platform ...)
// out of the arguments when the application object is built.
namespace CommandLine {

// What answerOrExit() returns when the program is to go on to its window.
constexpr int GoOn = -1;

// Call before the program's application object exists; it builds a
// short-lived one of its own where it needs one.
//
// --help, --help-all and --version print their answer on standard output, in
// the user's language, and end the process inside the toolkit's parser: with
// status 0, or 1 when the answer could not be written (a full disk, a closed
// pipe). Both work without a display, over SSH say.
//
// With no window system named in the environment or on the command line, the
// program's application object would fail before the arguments were looked
// at: then the toolkit's options are taken on the offscreen platform, and
// anything left over is refused as acceptRest() does, with status 1.
//
// Otherwise returns GoOn.
int answerOrExit(int argc, char *argv[]);

// After the program's application object has taken the toolkit's options:
// true when nothing is left over; otherwise says what is wrong on standard
// error.
bool acceptRest();

} // namespace CommandLine
