#pragma once

#include <atomic>
#include <string>

// Stand-ins for C library calls, for the tests that link them. Each replaces
// the call for the whole test process, the program's code and the toolkit's
// alike, and passes it on to the kernel unchanged until a test arms it, so
// that the failures and races of the outside world happen on demand.
namespace StandIns {

// getrandom fails with EIO while set.
extern std::atomic<bool> randomBroken;

// What the next fsync does.
enum class SyncFault {
    None,
    // Fails with EROFS.
    Fail,
    // Succeeds, and the close after it fails with EIO (having closed, as
    // Linux's close always does).
    FailClose,
    // Puts Passwords.txt, if there is one, away under "Moved.txt" and an empty
    // one of someone else's in its place, as a sync tool or an editor that
    // saves by rename does, then fails with EROFS.
    SwapNameAndFail,
    // The same, and then succeeds.
    SwapName,
};
extern std::atomic<SyncFault> syncFault;
// Whether the armed close failure is still to come.
extern std::atomic<bool> closeFailsNext;

// open with O_TMPFILE fails with EOPNOTSUPP while set, as on a file system
// that cannot make unnamed files (FAT, most FUSE ones, older NFS).
extern std::atomic<bool> noUnnamedFiles;

// Set, the next open that would make a file named .Passwords.txt.*.tmp finds
// that someone else made it a moment before, holding "theirs\n".
extern std::atomic<bool> temporaryNameTaken;

// open that would make a file (O_CREAT, O_TMPFILE) fails with EACCES while
// set, as in a folder the user may not write to.
extern std::atomic<bool> folderClosed;

// open of a folder (O_DIRECTORY) fails with EACCES while set, as for a
// folder the user may write to but not read (0300).
extern std::atomic<bool> folderUnreadable;

// Set, the next copy_file_range first appends "appended\n" to Passwords.txt
// by its name, as a program that takes no lock would while a copy runs, and
// says in fileLockFreeDuringCopy whether a writer that locks could have.
extern std::atomic<bool> appendDuringCopy;
extern std::atomic<bool> fileLockFreeDuringCopy;
// The same at the next fsync of a file (not a folder): while the copy is synced.
extern std::atomic<bool> appendDuringSync;

// While countWrites is set, bytesWritten counts what write and
// copy_file_range put into files.
extern std::atomic<bool> countWrites;
extern std::atomic<long> bytesWritten;

// copy_file_range fails with EXDEV while set, as between file systems on
// kernels before 5.3 or on file systems that cannot copy in the kernel.
extern std::atomic<bool> noKernelCopy;

// geteuid reports another user while set, as a network file system that shows
// every file as someone else's does (NFS with all_squash, sshfs without id
// mapping): the files the program makes look foreign to it.
extern std::atomic<bool> foreignOwner;

// A call that takes its time, as on a slow disk or a large file: while one is
// armed, each such call sets slowCallBegun and then waits, before doing its
// work, until slowCall is set back to None or, where slowCallMs is not 0,
// that many milliseconds have passed since it began.
enum class SlowCall {
    None,
    // copy_file_range.
    Copy,
    // rename to Passwords.txt.
    Rename,
    // fsync of a folder.
    FolderSync,
    // write to Passwords.txt.
    Write,
};
extern std::atomic<SlowCall> slowCall;
extern std::atomic<bool> slowCallBegun;
extern std::atomic<int> slowCallMs;

// Armed with a name, the next lstat of it that finds nothing is answered
// truly, and right after it someone else makes the file there, holding
// createdContent.
extern std::string createAfterLook;
extern std::string createdContent;

// Armed with the About icon's full name, the next statx of the icon (the look
// by name that Qt takes) is answered truly, and right after it a pipe takes
// the file's place, as someone racing the program's start would do.
extern std::string pipeAfterIconLook;

} // namespace StandIns
