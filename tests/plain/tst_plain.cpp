// The Qt-free pieces on their own: the system generator behind generation and
// appending to the password file. Built natively and, with mingw-w64, for
// Windows (run under wine), so each platform's system calls are exercised.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <aclapi.h>
#include <direct.h>
#include <process.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "generator.h"
#include "hardening.h"
#include "passwordfile.h"
#include "systemrandom.h"

#ifndef _WIN32
// Stands in for the C library's geteuid for the whole program, so that a file
// can be another user's without root handing it over: set, the program runs
// as that user; at -1 the kernel answers.
static long effectiveUser = -1;

extern "C" uid_t geteuid() noexcept
{
    return effectiveUser >= 0 ? static_cast<uid_t>(effectiveUser) : static_cast<uid_t>(syscall(SYS_geteuid));
}
#endif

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

// Whether only the file's owner may use it: one ACE, for the owner, in a
// DACL that inherits nothing (Windows); mode 0600 (elsewhere).
bool ownerOnly(const char *name)
{
#ifdef _WIN32
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoA(name, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              &owner, nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    void *ace = nullptr;
    const bool ok = dacl && dacl->AceCount == 1 && GetAce(dacl, 0, &ace)
        && static_cast<ACE_HEADER *>(ace)->AceType == ACCESS_ALLOWED_ACE_TYPE
        && EqualSid(&static_cast<ACCESS_ALLOWED_ACE *>(ace)->SidStart, owner)
        && GetSecurityDescriptorControl(descriptor, &control, &revision) && (control & SE_DACL_PROTECTED);
    LocalFree(descriptor);
    return ok;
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
    // Wine keeps no security descriptor of its own; it makes one up from the
    // Unix mode bits. Only a real Windows can show the file's access list.
    if (GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version")) {
        ++skipped;
        std::printf("SKIP: the owner-only access list cannot be read back under wine\n");
    } else {
        check(ownerOnly(name), "a new file is for its owner only");
    }
#else
    check(ownerOnly(name), "a new file is for its owner only");
#endif
    check(readAll(name) == "abc" + lineEnd + lineEnd + "XYZ" + lineEnd,
          "each line ends in the platform's line end");
    check(appendLines(name, {"more"}), "an existing file is appended to");
    check(readAll(name) == "abc" + lineEnd + lineEnd + "XYZ" + lineEnd + "more" + lineEnd,
          "appending keeps what was there");

    writeAll(name, "unfinished");
    unsigned notices = 0;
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

#ifndef _WIN32
// A file someone else owns, as it looks to a program run by another user:
// refused and left as it was. The owner's own file is appended to.
void otherUsersFile()
{
    const char *name = "Plain-Theirs.txt";
    writeAll(name, "theirs\n");
    struct stat info;
    if (stat(name, &info) != 0) {
        check(false, "the file can be looked at");
        return;
    }
    effectiveUser = static_cast<long>(info.st_uid) + 1;
    std::string reason;
    const bool saved = appendLines(name, {"lost"}, &reason);
    effectiveUser = -1;
    check(!saved && reason == "owned by another user", "another user's file is refused");
    check(readAll(name) == "theirs\n", "and left as it was");
    check(appendLines(name, {"mine"}) && readAll(name) == "theirs\nmine\n", "the owner's file is appended to");
    std::remove(name);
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
    return folder;
#endif
}

} // namespace

int main()
{
    const std::filesystem::path folder = enterWorkFolder();
    if (folder.empty()) {
        std::printf("FAIL: no temporary folder to work in\n");
        return 1;
    }
    systemGenerator();
    passwordFile();
    refusals();
    lockedFile();
    unreadableLastByte();
#ifndef _WIN32
    otherUsersFile();
    closedStandardError();
#endif
    std::printf("%d passed, %d failed, %d skipped\n", passed, failed, skipped);
    std::error_code ignored;
    std::filesystem::current_path(folder.parent_path(), ignored);
    std::filesystem::remove_all(folder, ignored);
    return failed == 0 ? 0 : 1;
}
