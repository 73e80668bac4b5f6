// The Qt-free pieces on their own: the system generator behind generation and
// appending to the password file. Built natively and, with mingw-w64, for
// Windows (run under wine), so each platform's system calls are exercised.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <aclapi.h>
#include <direct.h>
#include <process.h>
#include <sddl.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#ifdef _WIN32
#include "accesslist_win.h"
#endif
#include "generator.h"
#include "hardening.h"
#include "passwordfile.h"
#include "savestop.h"
#include "systemrandom.h"

namespace {

int passed = 0;
int failed = 0;
int skipped = 0;

void check(bool ok, const char *what)
{
    if (ok) {
        ++passed;
    } else {
        ++failed;
        std::printf("FAIL: %s\n", what);
    }
}

#ifdef _WIN32
const std::string lineEnd = "\r\n";
int makeDirectory(const char *name) { return _mkdir(name); }
int removeDirectory(const char *name) { return _rmdir(name); }
#else
const std::string lineEnd = "\n";
int makeDirectory(const char *name) { return mkdir(name, 0700); }
int removeDirectory(const char *name) { return rmdir(name); }
#endif

#ifdef _WIN32
// The SIDs in the file's access list, as strings, in order, when it is
// protected and holds only allowing entries; empty otherwise.
std::vector<std::string> allowedSids(const char *name)
{
    std::vector<std::string> sids;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoA(name, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                              &descriptor) != ERROR_SUCCESS)
        return sids;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    bool ok = dacl && GetSecurityDescriptorControl(descriptor, &control, &revision) && (control & SE_DACL_PROTECTED);
    for (DWORD i = 0; ok && i < dacl->AceCount; ++i) {
        void *ace = nullptr;
        LPSTR text = nullptr;
        ok = GetAce(dacl, i, &ace) && static_cast<ACE_HEADER *>(ace)->AceType == ACCESS_ALLOWED_ACE_TYPE
            && ConvertSidToStringSidA(&static_cast<ACCESS_ALLOWED_ACE *>(ace)->SidStart, &text);
        if (ok)
            sids.push_back(text);
        LocalFree(text);
    }
    LocalFree(descriptor);
    return ok ? sids : std::vector<std::string>();
}

// Gives the file a protected access list written in SDDL, inheriting nothing;
// whether that worked.
bool setAccessList(const char *name, const std::string &descriptor)
{
    PSECURITY_DESCRIPTOR wanted = nullptr;
    PACL dacl = nullptr;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    const bool set = ConvertStringSecurityDescriptorToSecurityDescriptorA(descriptor.c_str(), SDDL_REVISION_1,
                                                                         &wanted, nullptr)
        && GetSecurityDescriptorDacl(wanted, &present, &dacl, &defaulted)
        && SetNamedSecurityInfoA(const_cast<char *>(name), SE_FILE_OBJECT,
                                 DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                 dacl, nullptr)
            == ERROR_SUCCESS;
    LocalFree(wanted);
    return set;
}

// Whether the security descriptors set on files can be read back: Wine
// keeps them only where the Unix file system takes extended attributes, and
// otherwise makes one up from the mode bits.
bool accessListsKept()
{
    const char *name = "Plain-Probe.txt";
    std::ofstream(name) << "probe";
    const bool set = setAccessList(name, "D:P(A;;FA;;;" + AccessList::currentUserSid() + ")(A;;FR;;;WD)");
    const bool kept = set && allowedSids(name) == std::vector<std::string>{AccessList::currentUserSid(), "S-1-1-0"};
    std::remove(name);
    return kept;
}
#endif

// Whether only the file's owner may use it: on Windows, entries for the
// owner, SYSTEM and Administrators alone, in a DACL that inherits nothing;
// mode 0600 elsewhere.
bool ownerOnly(const char *name)
{
#ifdef _WIN32
    return allowedSids(name) == std::vector<std::string>{AccessList::currentUserSid(), "S-1-5-18", "S-1-5-32-544"};
#else
    struct stat info;
    return stat(name, &info) == 0 && (info.st_mode & 07777) == 0600;
#endif
}

std::string readAll(const char *name)
{
    std::ifstream in(name, std::ios::binary);
    if (!in)
        return "(no file)";
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeAll(const char *name, const std::string &bytes)
{
    std::ofstream(name, std::ios::binary | std::ios::trunc) << bytes;
}

void systemGenerator()
{
    SystemRandom source;
    bool inRange = true;
    for (std::uint32_t modulus = 1; modulus <= 256; ++modulus) {
        std::uint32_t value = modulus;
        inRange = inRange && source.draw(modulus, value) && value < modulus;
    }
    check(inRange, "every draw lies below its modulus");
    std::uint32_t untouched = 7;
    check(!source.draw(0, untouched) && !source.draw(257, untouched) && untouched == 7,
          "moduli outside 1 to 256 are refused");

    // Of 62 characters, each turns up in 200 passwords of length 99 unless the
    // source is broken: a given one is missing with a chance below 1e-40.
    std::set<char> seen;
    std::string first;
    std::string second;
    bool made = makePassword(15, true, false, source, first) && makePassword(15, true, false, source, second);
    for (int i = 0; i < 200 && made; ++i) {
        std::string password;
        made = makePassword(99, true, false, source, password) && password.size() == 99;
        seen.insert(password.begin(), password.end());
    }
    check(made, "the system generator makes passwords");
    check(seen.size() == 62, "digits, lower and upper case letters all occur");
    check(first != second, "two passwords differ");
}

void passwordFile()
{
    const char *name = "Plain-Passwords.txt";
    std::remove(name);
#ifndef _WIN32
    const mode_t mask = umask(022);
#endif
    check(appendLines(name, {"abc", "", "XYZ"}), "a new file is written");
#ifndef _WIN32
    umask(mask);
#endif
#ifdef _WIN32
    if (!accessListsKept()) {
        ++skipped;
        std::printf("SKIP: access lists cannot be read back here\n");
    } else {
        check(ownerOnly(name), "a new file is for its owner, SYSTEM and Administrators only");
    }
#else
    check(ownerOnly(name), "a new file is for its owner only");
#endif
    check(readAll(name) == "abc" + lineEnd + lineEnd + "XYZ" + lineEnd,
          "each line ends in the platform's line end");
    unsigned notices = 0;
    check(appendLines(name, {"more"}, nullptr, &notices), "an existing file is appended to");
    check(notices == 0, "a file the program made is found private");
    check(readAll(name) == "abc" + lineEnd + lineEnd + "XYZ" + lineEnd + "more" + lineEnd,
          "appending keeps what was there");

    writeAll(name, "unfinished");
    notices = 0;
    check(appendLines(name, {"next"}, nullptr, &notices), "a file without a final line end is appended to");
    check(readAll(name) == "unfinished" + lineEnd + "next" + lineEnd,
          "the new line starts on a line of its own");
    check((notices & NoticeUnfinishedLine) != 0, "and the unfinished line is reported");
    notices = 0;
    check(appendLines(name, {"last"}, nullptr, &notices) && (notices & NoticeUnfinishedLine) == 0,
          "a finished last line is not reported");
#ifndef _WIN32
    chmod(name, 0644);
    notices = 0;
    check(appendLines(name, {"private"}, nullptr, &notices) && notices == NoticeMadePrivate && ownerOnly(name),
          "a file others may read is made the owner's alone, and that is reported");
#endif

    std::remove(name);
    check(appendLines(name, {}), "nothing to write still succeeds");
    check(readAll(name).empty(), "and leaves an empty file");
    std::remove(name);

    const char *directory = "Plain-Directory.txt";
    removeDirectory(directory);
    check(makeDirectory(directory) == 0, "a directory can be made for the failure case");
    std::string reason;
    check(!appendLines(directory, {"lost"}, &reason), "a directory in the file's place is a failure");
    check(reason == "not a regular file", "and says it is no regular file");
    removeDirectory(directory);
}

void skip(const char *why)
{
    ++skipped;
    std::printf("SKIP: %s\n", why);
}

// Whether nothing at all is under the name, not even a file on its way out.
bool absent(const char *name)
{
#ifdef _WIN32
    return GetFileAttributesA(name) == INVALID_FILE_ATTRIBUTES && GetLastError() == ERROR_FILE_NOT_FOUND;
#else
    struct stat info;
    return lstat(name, &info) != 0 && errno == ENOENT;
#endif
}

// A save that the session's end stopped before its lines could land fails,
// and leaves the file as it was, or leaves none: a new file, one appended to
// and, on Linux, a shared one that would be replaced.
void stoppedSave()
{
    const char *name = "Plain-Stopped.txt";
    struct Case {
        const char *what;
        const char *before; // null: no file
        int mode;
    };
    const Case cases[] = {
        {"a stopped save makes no file", nullptr, 0600},
        {"a stopped append leaves the file as it was", "first\n", 0600},
#ifndef _WIN32
        {"a stopped replacement leaves the file as it was", "first\n", 0644},
#endif
    };
    for (const Case &next : cases) {
        std::remove(name);
        if (next.before)
            writeAll(name, next.before);
#ifndef _WIN32
        chmod(name, static_cast<mode_t>(next.mode));
#endif
        SaveStop stop;
        const bool nothingUnderWay = stop.stop(std::chrono::milliseconds(0)) == SaveStop::Verdict::NotLanded;
        std::string reason;
        const bool saved = appendLines(name, {"second"}, &reason, nullptr, &stop);
        const bool asBefore = next.before ? readAll(name) == next.before : absent(name);
        check(nothingUnderWay && !saved && reason == "stopped as the session ended" && asBefore, next.what);
#ifndef _WIN32
        struct stat info;
        if (next.before)
            check(stat(name, &info) == 0 && (info.st_mode & 0777) == static_cast<mode_t>(next.mode),
                  "and its permissions as they were");
#endif
    }
    std::remove(name);

    // The stop and the step that lands the lines, from two threads at once,
    // many times over: the verdict is Landed exactly when the step ran. One
    // thread does every round's step, each released as its stop begins.
    const int rounds = 1000;
    std::unique_ptr<SaveStop[]> stops(new SaveStop[rounds]);
    std::vector<char> ran(rounds, 0);
    std::vector<char> landed(rounds, 0);
    std::atomic<int> waiting{-1};
    std::atomic<int> released{-1};
    std::thread saver([&] {
        for (int round = 0; round < rounds; ++round) {
            waiting = round;
            while (released < round) {
            }
            if (stops[round].mayCommit()) {
                ran[round] = 1;
                stops[round].committed(true);
            }
        }
    });
    for (int round = 0; round < rounds; ++round) {
        while (waiting < round) {
        }
        released = round;
        landed[round] = stops[round].stop(std::chrono::milliseconds(5000)) == SaveStop::Verdict::Landed;
    }
    saver.join();
    int wrong = 0;
    for (int round = 0; round < rounds; ++round)
        wrong += landed[round] != ran[round];
    check(wrong == 0, "a stop racing the step that lands the lines says whether it ran");
}

// Passwords that, with their line ends, take a new file just beyond a file
// size limit of `limitKib` kibibytes.
std::vector<std::string> beyondLimit(long limitKib)
{
    const std::string password(18, 'p');
    return std::vector<std::string>(
        static_cast<std::size_t>(limitKib) * 1024 / (password.size() + lineEnd.size()) + 1, password);
}

// Run under a file size limit (sizelimit.sh). On Windows the new file is made
// first and the write beyond the limit fails: the failed save takes the file
// away again, through its handle. On Linux the batch is refused
// before the write, and the file never got its name.
void newFileBeyondSizeLimit(long limitKib)
{
    const char *name = "Plain-Beyond.txt";
    std::string reason;
    check(!appendLines(name, beyondLimit(limitKib), &reason), "a batch beyond the file size limit fails");
    check(reason.rfind("cannot write: ", 0) == 0, "at the write, saying why");
    check(absent(name), "and leaves no file under the name");
}

#ifdef _WIN32
// Run under a file size limit of `limitKib` kibibytes, as above; Windows
// only, where a new file has its name before it is written. Someone opens the
// new file as soon as it is there and, under a lock of theirs, fills it up to
// the limit, moves it away and puts a file of their own under its name. A
// save that locks after them fails, finding the name leads to another file
// (were that missed, at the write, as the file is full), and takes away only
// the file it made, through its handle: theirs stays. A save
// that locks first writes its line and succeeds; that try proves nothing, and
// another is made. (Wine leaves the moved file where it is, as its delete on
// close goes by the name the file was opened under; Windows takes it away.)
void otherFileUnderTheName(long limitKib)
{
    const char *name = "Plain-Race.txt";
    const char *moved = "Plain-Moved.txt";
    const std::string theirs = "theirs" + lineEnd;
    LARGE_INTEGER full = {};
    full.QuadPart = static_cast<LONGLONG>(limitKib) * 1024;
    for (int attempt = 0; attempt < 10; ++attempt) {
        std::atomic<bool> looking{false};
        std::atomic<bool> saveDone{false};
        bool swapped = false;
        std::thread other([&] {
            HANDLE made = INVALID_HANDLE_VALUE;
            while (made == INVALID_HANDLE_VALUE && !saveDone) {
                made = CreateFileA(name, GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
                looking = true;
            }
            OVERLAPPED from = {};
            const bool locked = made != INVALID_HANDLE_VALUE
                && LockFileEx(made, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &from);
            if (locked && SetFilePointerEx(made, full, nullptr, FILE_BEGIN) && SetEndOfFile(made)
                && MoveFileExA(name, moved, 0)) {
                HANDLE own = CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
                DWORD written = 0;
                swapped = own != INVALID_HANDLE_VALUE
                    && WriteFile(own, theirs.data(), static_cast<DWORD>(theirs.size()), &written, nullptr)
                    && written == theirs.size();
                if (own != INVALID_HANDLE_VALUE)
                    CloseHandle(own);
            }
            if (locked)
                UnlockFileEx(made, 0, MAXDWORD, MAXDWORD, &from);
            if (made != INVALID_HANDLE_VALUE)
                CloseHandle(made);
        });
        while (!looking)
            std::this_thread::yield();
        std::string reason;
        const bool saved = appendLines(name, {"password"}, &reason);
        saveDone = true;
        other.join();
        if (!saved) {
            check(swapped && reason == "moved while waiting to save",
                  "a save that locks after the file was filled and moved fails, saying why");
            check(readAll(name) == theirs, "and leaves the file now under the name, someone else's, as it was");
        }
        std::remove(name);
        std::remove(moved);
        if (!saved)
            return;
    }
    skip("the save locked first each time: no file came under its name before it failed");
}
#endif

// What is not the user's own regular file gets nothing, and says why.
void refusals()
{
#ifdef _WIN32
    const char *device = "NUL";
#else
    const char *device = "/dev/null";
#endif
    std::string reason;
    check(!appendLines(device, {"lost"}, &reason) && reason == "not a regular file", "a device is refused");

    const char *target = "Plain-Target.txt";
    const char *link = "Plain-Link.txt";
    writeAll(target, "mine\n");
    std::remove(link);
#ifdef _WIN32
    // Wine answers yes and makes no link: look at what is there.
    const bool linked = CreateSymbolicLinkA(link, target, SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != 0
        && GetFileAttributesA(link) != INVALID_FILE_ATTRIBUTES
        && (GetFileAttributesA(link) & FILE_ATTRIBUTE_REPARSE_POINT);
#else
    const bool linked = symlink(target, link) == 0;
#endif
    if (!linked) {
        skip("no symbolic link can be made here");
    } else {
        reason.clear();
        check(!appendLines(link, {"lost"}, &reason) && reason == "is a symbolic link", "a symbolic link is refused");
        check(readAll(target) == "mine\n", "and what it points to is untouched");
        std::remove(link);
    }

    // A second name someone else may have given the file, leading elsewhere.
#ifdef _WIN32
    const bool hardLinked = CreateHardLinkA(link, target, nullptr) != 0;
#else
    const bool hardLinked = ::link(target, link) == 0;
#endif
    if (!hardLinked) {
        skip("no hard link can be made here");
    } else {
        reason.clear();
        check(!appendLines(link, {"lost"}, &reason) && reason == "has other hard links", "a hard link is refused");
        check(readAll(target) == "mine\n", "and the file it shares is untouched");
        std::remove(link);
    }
    std::remove(target);
}

// Another copy holds the lock: the save waits about two seconds, then fails
// and writes nothing; once the lock is gone it goes through.
void lockedFile()
{
    const char *name = "Plain-Locked.txt";
    writeAll(name, "first" + lineEnd);
#ifdef _WIN32
    HANDLE other = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    OVERLAPPED from = {};
    const bool locked = other != INVALID_HANDLE_VALUE
        && LockFileEx(other, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &from);
#else
    // Private, as the program leaves it: only the owner's programs can hold its lock.
    chmod(name, 0600);
    const int other = open(name, O_RDONLY | O_CLOEXEC);
    const bool locked = other >= 0 && flock(other, LOCK_EX | LOCK_NB) == 0;
#endif
    check(locked, "another open file takes the lock");
    std::string reason;
    const auto start = std::chrono::steady_clock::now();
    const bool saved = appendLines(name, {"second"}, &reason);
    const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - start;
    check(!saved && reason == "another save kept it locked for 2 s", "a save fails while the lock is held");
    check(waited.count() > 1.9 && waited.count() < 5, "after waiting about two seconds");
#ifdef _WIN32
    UnlockFileEx(other, 0, 1, 0, &from);
    CloseHandle(other);
#else
    close(other);
#endif
    check(readAll(name) == "first" + lineEnd, "and writes nothing");
    check(appendLines(name, {"second"}), "once the lock is gone the save goes through");
    check(readAll(name) == "first" + lineEnd + "second" + lineEnd, "and appends its line");
    std::remove(name);
}

#ifdef _WIN32
// Moved away while a save waits for its lock, as an editor that saves by
// rename or a sync tool does, with a file of someone's put under the name: the
// save fails, and neither file gets the line. (On Linux the save goes round
// to the file now under the name; the Qt suites test that.)
void movedWhileWaiting()
{
    const char *name = "Plain-Moved.txt";
    const char *moved = "Plain-Away.txt";
    const std::string theirs = "theirs" + lineEnd;
    writeAll(name, "first" + lineEnd);
    std::remove(moved);
    HANDLE other = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    OVERLAPPED from = {};
    const bool locked = other != INVALID_HANDLE_VALUE
        && LockFileEx(other, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &from);
    check(locked, "another open file takes the lock");
    bool swapped = false;
    std::thread mover([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        swapped = MoveFileExA(name, moved, 0) != 0;
        if (swapped)
            writeAll(name, theirs);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        UnlockFileEx(other, 0, 1, 0, &from);
        CloseHandle(other);
    });
    std::string reason;
    const bool saved = appendLines(name, {"second"}, &reason);
    mover.join();
    check(swapped, "the file is moved away while the save waits");
    check(!saved && reason == "moved while waiting to save", "the save fails, saying why");
    check(readAll(moved) == "first" + lineEnd && readAll(name) == theirs, "and neither file gets the line");
    std::remove(name);
    std::remove(moved);
}
#endif

// A file the user may write but not read, whose last line is unfinished: a
// line end goes first rather than gluing the password onto that line.
void unreadableLastByte()
{
#ifdef _WIN32
    skip("a file that may be written but not read cannot be made under wine");
#else
    const char *name = "Plain-WriteOnly.txt";
    writeAll(name, "unfinished");
    chmod(name, 0200);
    // Root reads everything: the append must run as an ordinary user.
    const bool asRoot = geteuid() == 0;
    if (asRoot && chown(name, 65534, 65534) != 0) {
        check(false, "the file can be handed to an ordinary user");
        return;
    }
    const pid_t child = asRoot ? fork() : 0;
    if (child == 0) {
        const bool dropped = !asRoot || (setgid(65534) == 0 && setuid(65534) == 0);
        const bool unreadable = dropped && access(name, R_OK) != 0;
        const bool saved = unreadable && appendLines(name, {"next"});
        if (asRoot)
            _exit(saved ? 0 : 1);
        check(saved, "a write-only file is appended to");
    } else {
        int status = 0;
        check(child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0,
              "a write-only file is appended to, as an ordinary user");
    }
    chmod(name, 0600);
    check(readAll(name) == "unfinished\nnext\n", "after a line end of its own");
    std::remove(name);
#endif
}

#ifdef _WIN32
// SYSTEM, Administrators and the owner are no others: a file that lets only
// them in is left as it is, without a notice; one that also lets Everyone in
// loses that entry only. Under wine, whose access lists are made up from mode
// bits, only the check in passwordFile can show that SYSTEM is not counted.
void sharedAccessLists()
{
    if (!accessListsKept()) {
        skip("access lists cannot be read back here");
        return;
    }
    const char *name = "Plain-Shared.txt";
    const std::string user = AccessList::currentUserSid();
    for (const bool everyone : {false, true}) {
        writeAll(name, "first" + lineEnd);
        const std::string descriptor = "D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FA;;;" + user + ")"
            + (everyone ? "(A;;FR;;;WD)" : "");
        const bool set = setAccessList(name, descriptor);
        unsigned notices = 0;
        const bool saved = set && appendLines(name, {"second"}, nullptr, &notices);
        check(saved && notices == (everyone ? NoticeMadePrivate : 0u),
              everyone ? "a list that lets Everyone in is reported"
                       : "SYSTEM's and Administrators' entries are not counted as others");
        check(allowedSids(name) == std::vector<std::string>{"S-1-5-18", "S-1-5-32-544", user},
              "their entries and the owner's stay, Everyone's goes");
        std::remove(name);
    }
}

// Stands in for advapi32's GetSecurityInfo for the whole program, through its
// slot in the import table that the program's code and this test share: set,
// a file's owner and access list are read from this descriptor, as the system
// would give them. Wine makes access lists up from mode bits and keeps none
// set on a file, so the rule is shown on lists the test writes itself.
std::string standInDescriptor;
using GetSecurityInfoFunction = DWORD(WINAPI *)(HANDLE, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID *, PSID *,
                                                PACL *, PACL *, PSECURITY_DESCRIPTOR *);
GetSecurityInfoFunction realGetSecurityInfo = nullptr;

DWORD WINAPI standInGetSecurityInfo(HANDLE handle, SE_OBJECT_TYPE type, SECURITY_INFORMATION wanted, PSID *owner,
                                    PSID *group, PACL *dacl, PACL *sacl, PSECURITY_DESCRIPTOR *descriptor)
{
    if (standInDescriptor.empty())
        return realGetSecurityInfo(handle, type, wanted, owner, group, dacl, sacl, descriptor);
    // Self-relative, in memory the caller frees with LocalFree, as the system's.
    PSECURITY_DESCRIPTOR made = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(standInDescriptor.c_str(), SDDL_REVISION_1, &made,
                                                              nullptr))
        return GetLastError();
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL list = nullptr;
    PSID ownerSid = nullptr;
    GetSecurityDescriptorDacl(made, &present, &list, &defaulted);
    GetSecurityDescriptorOwner(made, &ownerSid, &defaulted);
    if (owner)
        *owner = ownerSid;
    if (dacl)
        *dacl = present ? list : nullptr;
    if (group)
        *group = nullptr;
    if (sacl)
        *sacl = nullptr;
    *descriptor = made;
    return ERROR_SUCCESS;
}
} // namespace
// The import table's slot for the function, which every call goes through.
extern "C" void *__imp_GetSecurityInfo;
namespace {

bool useStandInGetSecurityInfo()
{
    DWORD was = 0;
    if (!VirtualProtect(&__imp_GetSecurityInfo, sizeof(void *), PAGE_READWRITE, &was))
        return false;
    realGetSecurityInfo = reinterpret_cast<GetSecurityInfoFunction>(__imp_GetSecurityInfo);
    __imp_GetSecurityInfo = reinterpret_cast<void *>(&standInGetSecurityInfo);
    return true;
}

// After hardening, a DLL asked for by name is not taken from the working
// folder: a file of that name there is not even looked at (it would fail as
// no program; not found, it was never tried).
void dllsNotFromWorkFolder()
{
    const char *name = "Plain-Planted.dll";
    writeAll(name, "MZ but no program");
    hardenProcess();
    SetLastError(0);
    const HMODULE loaded = LoadLibraryA(name);
    const DWORD error = GetLastError();
    if (loaded)
        FreeLibrary(loaded);
    check(!loaded && error == ERROR_MOD_NOT_FOUND, "a DLL in the working folder is not loaded by name");
    if (loaded || error != ERROR_MOD_NOT_FOUND)
        std::printf("  error %lu\n", static_cast<unsigned long>(error));
    std::remove(name);
}

// Whom a file's access list lets in, and whose the file is: only the owner,
// SYSTEM and Administrators are no others, so a list with any other group or
// user in it, Users and Authenticated Users among them, is reported; a file
// someone else owns is refused, whatever its list lets this user do.
void accessRules()
{
    if (!useStandInGetSecurityInfo()) {
        check(false, "the stand-in for GetSecurityInfo is in place");
        return;
    }
    const std::string user = AccessList::currentUserSid();
    const std::string mine = "(A;;FA;;;" + user + ")";
    const std::string theirs = "S-1-5-21-1004336348-1177238915-682003330-1001";
    const struct {
        const char *what;
        std::string descriptor;
        bool saved;
        bool reported;
        const char *reason;
    } cases[] = {
        {"SYSTEM's, Administrators' and the owner's entries are not counted as others",
         "O:" + user + "D:P(A;;FA;;;SY)(A;;FA;;;BA)" + mine, true, false, ""},
        {"an entry for Users, every local user, is reported", "O:" + user + "D:P(A;;FA;;;SY)" + mine + "(A;;FR;;;BU)",
         true, true, ""},
        {"an entry for Authenticated Users is reported", "O:" + user + "D:P" + mine + "(A;;FR;;;AU)", true, true, ""},
        {"an entry for Everyone is reported", "O:" + user + "D:P" + mine + "(A;;FR;;;WD)", true, true, ""},
        {"an entry for another user is reported", "O:" + user + "D:P" + mine + "(A;;FR;;;" + theirs + ")", true, true,
         ""},
        {"no access list at all lets everyone in, and is reported", "O:" + user, true, true, ""},
        {"an entry that only folders below inherit lets no one in here",
         "O:" + user + "D:P" + mine + "(A;OICIIO;FA;;;BU)", true, false, ""},
        {"another user's file that lets this user write is refused",
         "O:" + theirs + "D:P(A;;FA;;;" + theirs + ")" + mine, false, false, "owned by another user"},
    };
    const char *name = "Plain-Rules.txt";
    for (const auto &c : cases) {
        writeAll(name, "first" + lineEnd);
        std::string reason;
        unsigned notices = 0;
        standInDescriptor = c.descriptor;
        const bool saved = appendLines(name, {"second"}, &reason, &notices);
        standInDescriptor.clear();
        const bool reported = (notices & (NoticeMadePrivate | NoticeStillShared)) != 0;
        const bool written = readAll(name) == "first" + lineEnd + "second" + lineEnd;
        check(saved == c.saved && written == c.saved && reported == c.reported && reason == c.reason, c.what);
        if (saved != c.saved || reported != c.reported || reason != c.reason)
            std::printf("  saved %d, reported %d, reason \"%s\"\n", saved, reported, reason.c_str());
        std::remove(name);
    }
}
#else
// A file others may read, which someone opened and locked before the save
// (`exec 3<file; flock -s 3`): the save neither waits for that lock nor shows
// the new line through that descriptor; it replaces the file with a private
// one. Without a runtime folder for the user's own lock, the file's lock is
// the only one there is, and the save waits for it.
void sharedFileReplaced()
{
    const char *name = "Plain-Shared.txt";
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string runtimeFolder = runtime ? runtime : "";
    for (const bool userLock : {true, false}) {
        writeAll(name, "first\n");
        chmod(name, 0644);
        const int early = open(name, O_RDONLY | O_CLOEXEC);
        check(early >= 0 && flock(early, LOCK_SH | LOCK_NB) == 0, "a reader opens and locks a shared file");
        if (!userLock)
            unsetenv("XDG_RUNTIME_DIR");
        unsigned notices = 0;
        std::string reason;
        const auto start = std::chrono::steady_clock::now();
        const bool saved = appendLines(name, {"second"}, &reason, &notices);
        const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - start;
        setenv("XDG_RUNTIME_DIR", runtimeFolder.c_str(), 1);
        char seen[64] = {};
        const ssize_t got = early >= 0 ? read(early, seen, sizeof seen) : -1;
        close(early);
        if (userLock) {
            check(saved && notices == NoticeMadePrivate && waited.count() < 1, "the save goes through at once");
            check(readAll(name) == "first\nsecond\n" && ownerOnly(name), "into a private file");
            check(got == 6 && std::string(seen, 6) == "first\n", "and the early reader sees only the old line");
        } else {
            check(!saved && reason == "another save kept it locked for 2 s" && waited.count() > 1.9,
                  "without a runtime folder, the reader's lock holds the save back");
        }
        std::remove(name);
    }
}

// Started with standard error closed: after hardening, a file opened next
// does not take its number, and standard error leads to /dev/null.
void closedStandardError()
{
    const pid_t child = fork();
    if (child == 0) {
        close(STDERR_FILENO);
        hardenProcess();
        const int opened = open("Plain-Probe.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        struct stat held;
        struct stat null;
        const bool ok = opened != STDERR_FILENO && fstat(STDERR_FILENO, &held) == 0
            && stat("/dev/null", &null) == 0 && S_ISCHR(held.st_mode) && held.st_rdev == null.st_rdev;
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    check(child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0,
          "a closed standard error is held by /dev/null, not by the next file");
    std::remove("Plain-Probe.txt");
}
#endif

// Makes a folder of its own in the system's temporary folder and works there,
// so that nothing is left in the build tree; empty when it cannot.
std::filesystem::path enterWorkFolder()
{
    std::error_code error;
    const std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error)
        return std::filesystem::path();
#ifdef _WIN32
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path folder =
            base / ("zentrel-plain-" + std::to_string(_getpid()) + "-" + std::to_string(attempt));
        if (std::filesystem::create_directory(folder, error)) {
            std::filesystem::current_path(folder, error);
            return error ? std::filesystem::path() : folder;
        }
    }
    return std::filesystem::path();
#else
    std::string folder = (base / "zentrel-plain-XXXXXX").string();
    // Run as root, one case appends as an ordinary user, who must reach the file.
    if (!mkdtemp(folder.data()) || chmod(folder.c_str(), 0711) != 0 || chdir(folder.c_str()) != 0)
        return std::filesystem::path();
    // The copies' own lock goes in a runtime folder of this test's, not the session's.
    const std::string runtime = folder + "/runtime";
    if (mkdir(runtime.c_str(), 0700) != 0 || setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1) != 0)
        return std::filesystem::path();
    return folder;
#endif
}

} // namespace

int main(int argc, char **argv)
{
    const std::filesystem::path folder = enterWorkFolder();
    if (folder.empty()) {
        std::printf("FAIL: no temporary folder to work in\n");
        return 1;
    }
    if (argc == 3 && std::string(argv[1]) == "--beyond-size-limit") {
        newFileBeyondSizeLimit(std::atol(argv[2]));
#ifdef _WIN32
        otherFileUnderTheName(std::atol(argv[2]));
#endif
    } else {
        systemGenerator();
        passwordFile();
        refusals();
        lockedFile();
        unreadableLastByte();
        stoppedSave();
#ifdef _WIN32
        movedWhileWaiting();
        sharedAccessLists();
        accessRules();
        dllsNotFromWorkFolder();
#else
        sharedFileReplaced();
        closedStandardError();
#endif
    }
    std::printf("%d passed, %d failed, %d skipped\n", passed, failed, skipped);
    std::error_code ignored;
    std::filesystem::current_path(folder.parent_path(), ignored);
    std::filesystem::remove_all(folder, ignored);
    return failed == 0 ? 0 : 1;
}
