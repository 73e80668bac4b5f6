// appendLines on Windows.
#include "passwordfile.h"

#include <chrono>
#include <thread>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

namespace {

// How long a save waits for another copy of the program to finish its own.
const std::chrono::milliseconds lockWait(2000);
const std::chrono::milliseconds lockPoll(2);

std::string describe(const char *step, DWORD error)
{
    char *text = nullptr;
    FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, error, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
    std::string message = std::string(step) + ": " + (text ? text : "error " + std::to_string(error));
    LocalFree(text);
    // One line, without the system's full stop and line end.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '
                                || message.back() == '.'))
        message.pop_back();
    return message;
}

// One SID of this process's token: TokenUser or TokenOwner. Empty on failure.
std::vector<unsigned char> tokenSid(TOKEN_INFORMATION_CLASS which)
{
    std::vector<unsigned char> sid;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return sid;
    DWORD size = 0;
    GetTokenInformation(token, which, nullptr, 0, &size);
    std::vector<unsigned char> information(size);
    if (size > 0 && GetTokenInformation(token, which, information.data(), size, &size)) {
        PSID found = which == TokenUser ? reinterpret_cast<TOKEN_USER *>(information.data())->User.Sid
                                        : reinterpret_cast<TOKEN_OWNER *>(information.data())->Owner;
        const auto *bytes = static_cast<const unsigned char *>(found);
        sid.assign(bytes, bytes + GetLengthSid(found));
    }
    CloseHandle(token);
    return sid;
}

// The string form of the SID of the user this process runs as; empty on failure.
std::string currentUserSid()
{
    std::vector<unsigned char> sid = tokenSid(TokenUser);
    LPSTR text = nullptr;
    if (sid.empty() || !ConvertSidToStringSidA(sid.data(), &text))
        return std::string();
    std::string result = text;
    LocalFree(text);
    return result;
}

// Whether the file's owner is this user, or the owner this user's new files
// get (the Administrators group, for an elevated administrator).
bool ownedByUser(HANDLE file)
{
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor)
        != ERROR_SUCCESS)
        return false;
    std::vector<unsigned char> user = tokenSid(TokenUser);
    std::vector<unsigned char> defaultOwner = tokenSid(TokenOwner);
    const bool mine = owner && ((!user.empty() && EqualSid(owner, user.data()))
                                || (!defaultOwner.empty() && EqualSid(owner, defaultOwner.data())));
    LocalFree(descriptor);
    return mine;
}

// Why the opened file must not receive passwords; null if it may. A
// non-link reparse point (a cloud or deduplicated file) sets `reopen`: it must
// be opened again through its filter to be written.
const char *refusal(HANDLE file, bool &reopen)
{
    reopen = false;
    FILE_ATTRIBUTE_TAG_INFO tag = {};
    if (GetFileType(file) != FILE_TYPE_DISK
        || !GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof tag)
        || (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return "not a regular file";
    if (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        if (IsReparseTagNameSurrogate(tag.ReparseTag))
            return "is a symbolic link";
        reopen = true;
    }
    if (!ownedByUser(file))
        return "owned by another user";
    return nullptr;
}

// Opens the file to append to it, refusing links (symbolic links, junctions,
// mount points) for the same reason as elsewhere. `readable` tells whether
// the last byte can be read back.
HANDLE openForAppend(const std::string &path, bool &readable, std::string &why)
{
    // Owner-only from the moment of creation, like 0600 elsewhere: a protected
    // DACL that grants this user alone. An existing file keeps its own.
    const std::string sid = currentUserSid();
    PSECURITY_DESCRIPTOR ownerOnly = nullptr;
    if (sid.empty()
        || !ConvertStringSecurityDescriptorToSecurityDescriptorA(("D:P(A;;FA;;;" + sid + ")").c_str(),
                                                                 SDDL_REVISION_1, &ownerOnly, nullptr)) {
        why = describe("cannot describe its owner", GetLastError());
        return INVALID_HANDLE_VALUE;
    }
    SECURITY_ATTRIBUTES attributes = {};
    attributes.nLength = sizeof attributes;
    attributes.lpSecurityDescriptor = ownerOnly;
    // Writing data, not only appending, is what cutting back a failed save needs.
    const DWORD writing = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE;
    auto openAs = [&](DWORD access, DWORD flags) {
        return CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &attributes, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | flags, nullptr);
    };
    HANDLE file = openAs(writing | GENERIC_READ, FILE_FLAG_OPEN_REPARSE_POINT);
    readable = file != INVALID_HANDLE_VALUE;
    // A write-only file can still be appended to, only not checked for its last byte.
    if (!readable && GetLastError() == ERROR_ACCESS_DENIED)
        file = openAs(writing, FILE_FLAG_OPEN_REPARSE_POINT);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // A directory cannot be opened as a file at all: say what it is.
        const DWORD found = GetFileAttributesA(path.c_str());
        why = found != INVALID_FILE_ATTRIBUTES && (found & FILE_ATTRIBUTE_DIRECTORY) ? "not a regular file"
                                                                                      : describe("cannot open", error);
        LocalFree(ownerOnly);
        return INVALID_HANDLE_VALUE;
    }
    bool reopen = false;
    const char *wrong = refusal(file, reopen);
    if (!wrong && reopen) {
        CloseHandle(file);
        file = openAs(readable ? writing | GENERIC_READ : writing, 0);
        wrong = file == INVALID_HANDLE_VALUE ? "cannot open it again" : refusal(file, reopen);
    }
    LocalFree(ownerOnly);
    if (wrong) {
        why = wrong;
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
        return INVALID_HANDLE_VALUE;
    }
    return file;
}

// The whole range of the file, locked exclusively: other copies of the program
// wait for it a bounded time.
bool lockExclusively(HANDLE file, std::string &why)
{
    const auto deadline = std::chrono::steady_clock::now() + lockWait;
    for (;;) {
        OVERLAPPED from = {};
        if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &from))
            return true;
        const DWORD error = GetLastError();
        if (error != ERROR_LOCK_VIOLATION) {
            why = describe("cannot lock it", error);
            return false;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            why = "another save kept it locked for 2 s";
            return false;
        }
        std::this_thread::sleep_for(lockPoll);
    }
}

void unlock(HANDLE file)
{
    OVERLAPPED from = {};
    UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &from);
}

// Whether the first new line needs a line end in front: the last line is
// unfinished, or the file is not empty and its last byte cannot be read.
bool needsLineEndFirst(HANDLE file, bool readable, LONGLONG size)
{
    if (size == 0)
        return false;
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(size - 1);
    at.OffsetHigh = static_cast<DWORD>((size - 1) >> 32);
    char last = '\n';
    DWORD got = 0;
    return !readable || !ReadFile(file, &last, 1, &got, &at) || got != 1 || last != '\n';
}

// Takes the file back to the size it had before this save, durably.
void cutBack(HANDLE file, LONGLONG size, std::string &why)
{
    LARGE_INTEGER to;
    to.QuadPart = size;
    if (!SetFilePointerEx(file, to, nullptr, FILE_BEGIN) || !SetEndOfFile(file) || !FlushFileBuffers(file))
        why += "; " + describe("cannot undo it", GetLastError());
}

bool append(const std::string &path, const std::vector<std::string> &lines, std::string &why)
{
    bool readable = false;
    HANDLE file = openForAppend(path, readable, why);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    if (!lockExclusively(file, why)) {
        CloseHandle(file);
        return false;
    }
    // Ends a failed save: cuts off what it wrote, unlocks and closes.
    LARGE_INTEGER size = {};
    bool wroteSome = false;
    auto fail = [&] {
        if (wroteSome)
            cutBack(file, size.QuadPart, why);
        unlock(file);
        CloseHandle(file);
        return false;
    };

    // Size and last byte are read under the lock, so no other copy is mid-write.
    if (!GetFileSizeEx(file, &size)) {
        why = describe("cannot look at it", GetLastError());
        return fail();
    }
    const std::string text = joinLines(lines, !lines.empty() && needsLineEndFirst(file, readable, size.QuadPart));
    const char *data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        // This offset means the end of the file, wherever it is by then.
        OVERLAPPED atEnd = {};
        atEnd.Offset = MAXDWORD;
        atEnd.OffsetHigh = MAXDWORD;
        DWORD written = 0;
        const DWORD part = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
        if (!WriteFile(file, data, part, &written, &atEnd) || written == 0) {
            why = describe("cannot write", GetLastError());
            wroteSome = wroteSome || written > 0;
            return fail();
        }
        wroteSome = true;
        data += written;
        left -= written;
    }
    if (!FlushFileBuffers(file)) {
        why = describe("cannot sync", GetLastError());
        return fail();
    }
    unlock(file);
    // Closing a handle carries no data here: the flush above was the last word.
    if (!CloseHandle(file)) {
        why = describe("cannot close", GetLastError());
        return false;
    }
    return true;
}

} // namespace

bool appendLines(const std::string &path, const std::vector<std::string> &lines, std::string *reason)
{
    std::string why;
    const bool ok = append(path, lines, why);
    if (!ok && reason)
        *reason = why;
    return ok;
}
