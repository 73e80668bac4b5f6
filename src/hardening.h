#pragma once

// Makes the process harder to rob of the passwords it holds, and keeps a file
// size limit or a closed pipe from killing it. Call first thing in main,
// before any password exists: on Linux the process becomes non-dumpable, so
// processes of the same user can neither attach to it nor read its memory; on
// POSIX systems it writes no core files, SIGXFSZ and SIGPIPE are ignored, so
// that exceeding a size limit or writing to a pipe nobody reads is an ordinary
// write error, and a standard descriptor closed at start is held open on
// /dev/null, so that no file takes its place. On Windows DLLs are looked for
// only in the program's folder and the system's, never in the working folder
// or along PATH, and a corrupted heap ends the process.
void hardenProcess();
