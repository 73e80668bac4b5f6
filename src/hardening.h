#pragma once

// Makes the process harder to rob of the passwords it holds, and keeps a file
// size limit from killing it. Call first thing in main, before any password
// exists: on Linux the process becomes non-dumpable, so processes of the same
// user can neither attach to it nor read its memory; on POSIX systems it
// writes no core files, and SIGXFSZ is ignored, so that exceeding a size limit
// is an ordinary write error that saving reports. Nothing to do on Windows.
void hardenProcess();
