// appendLines on Windows.
#include "passwordfile.h"

#include <chrono>
#include <thread>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include "wipe.h"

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

// The SID of the user this process runs as. Empty on failure.
std::vector<unsigned char> userSid()
{
    std::vector<unsigned char> sid;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return sid;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> information(size);
    if (size > 0 && GetTokenInformation(token, TokenUser, information.data(), size, &size)) {
        PSID found = reinterpret_cast<TOKEN_USER *>(information.data())->User.Sid;
        const auto *bytes = static_cast<const unsigned char *>(found);
        sid.assign(bytes, bytes + GetLengthSid(found));
    }
    CloseHandle(token);
    return sid;
}

// The string form of the SID of the user this process runs as; empty on failure.
std::string currentUserSid()
{
    std::vector<unsigned char> sid = userSid();
    LPSTR text = nullptr;
    if (sid.empty() || !ConvertSidToStringSidA(sid.data(), &text))
        return std::string();
    std::string result = text;
    LocalFree(text);
    return result;
}

// Whether the file's owner is this user. Not the token's default owner: for
// an elevated administrator that is the Administrators group, which would let
// an elevated run take any file the group owns.
bool ownedByUser(HANDLE file)
{
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor)
        != ERROR_SUCCESS)
        return false;
    std::vector<unsigned char> user = userSid();
    const bool mine = owner && !user.empty() && EqualSid(owner, user.data());
    LocalFree(descriptor);
    return mine;
}

// Whether the file's access list lets anyone but its owner in: a missing one
// lets everyone in, and any entry that allows someone else counts.
bool sharedWithOthers(HANDLE file)
{
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                        nullptr, &dacl, nullptr, &descriptor)
        != ERROR_SUCCESS)
        return false;
    bool shared = dacl == nullptr;
    for (DWORD i = 0; dacl && !shared && i < dacl->AceCount; ++i) {
        void *ace = nullptr;
        shared = GetAce(dacl, i, &ace) && static_cast<ACE_HEADER *>(ace)->AceType == ACCESS_ALLOWED_ACE_TYPE
            && !EqualSid(&static_cast<ACCESS_ALLOWED_ACE *>(ace)->SidStart, owner);
    }
    LocalFree(descriptor);
    return shared;
}

// The same file, by volume and index, whatever names led to the two handles.
bool sameFile(HANDLE one, HANDLE other)
{
    BY_HANDLE_FILE_INFORMATION a = {};
    BY_HANDLE_FILE_INFORMATION b = {};
    return GetFileInformationByHandle(one, &a) && GetFileInformationByHandle(other, &b)
        && a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh
        && a.nFileIndexLow == b.nFileIndexLow;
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
    // A second name may be one that someone else with write access gave it.
    BY_HANDLE_FILE_INFORMATION information = {};
    if (!GetFileInformationByHandle(file, &information))
        return "cannot look at it";
    if (information.nNumberOfLinks > 1)
        return "has other hard links";
    return nullptr;
}

// Opens the file to append to it, refusing links (symbolic links, junctions,
// mount points) for the same reason as elsewhere. `readable` tells whether
// the last byte can be read back, `created` whether this call made the file.
// An existing file whose access list lets others in gets the owner-only one;
// `notices` says so.
HANDLE openForAppend(const std::string &path, bool &readable, bool &created, unsigned &notices, std::string &why)
{
    // Owner-only from the moment of creation, like 0600 elsewhere: this user as
    // the owner, named outright rather than left to the token's default, and a
    // protected DACL that grants this user alone.
    const std::string sid = currentUserSid();
    PSECURITY_DESCRIPTOR ownerOnly = nullptr;
    if (sid.empty()
        || !ConvertStringSecurityDescriptorToSecurityDescriptorA(("O:" + sid + "D:P(A;;FA;;;" + sid + ")").c_str(),
                                                                 SDDL_REVISION_1, &ownerOnly, nullptr)) {
        why = describe("cannot describe its owner", GetLastError());
        return INVALID_HANDLE_VALUE;
    }
    SECURITY_ATTRIBUTES attributes = {};
    attributes.nLength = sizeof attributes;
    attributes.lpSecurityDescriptor = ownerOnly;
    // Writing data, not only appending, is what cutting back a failed save
    // needs; changing the access list, what closing a shared file to others does.
    const DWORD writing = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE;
    auto openAs = [&](DWORD access, DWORD flags, DWORD disposition = OPEN_ALWAYS) {
        HANDLE opened = CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &attributes,
                                    disposition, FILE_ATTRIBUTE_NORMAL | flags, nullptr);
        created = opened != INVALID_HANDLE_VALUE && GetLastError() != ERROR_ALREADY_EXISTS;
        return opened;
    };
    // Without the right to read, or to change the access list, the file can
    // still be appended to, only not checked for its last byte or closed to others.
    HANDLE file = INVALID_HANDLE_VALUE;
    DWORD canChangeAccess = 0;
    for (const DWORD extra : {GENERIC_READ | WRITE_DAC, DWORD(WRITE_DAC), DWORD(GENERIC_READ), DWORD(0)}) {
        file = openAs(writing | extra, FILE_FLAG_OPEN_REPARSE_POINT);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_ACCESS_DENIED) {
            readable = (extra & GENERIC_READ) != 0;
            canChangeAccess = extra & WRITE_DAC;
            break;
        }
    }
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
        // Opened again through its filter, by name: whatever the name leads to
        // by now must be the very file that was looked at, not a link swapped in.
        const bool madeIt = created;
        // Never created anew: a name gone meanwhile is no file to write to.
        HANDLE again = openAs(readable ? writing | GENERIC_READ | canChangeAccess : writing | canChangeAccess, 0,
                              OPEN_EXISTING);
        created = madeIt;
        wrong = again == INVALID_HANDLE_VALUE ? "cannot open it again"
            : !sameFile(file, again)          ? "changed while it was opened"
                                              : refusal(again, reopen);
        CloseHandle(file);
        file = again;
    }
    if (wrong) {
        why = wrong;
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
        LocalFree(ownerOnly);
        return INVALID_HANDLE_VALUE;
    }
    if (!created && sharedWithOthers(file)) {
        // Inherited entries go too: the list becomes this user's alone, protected.
        PACL dacl = nullptr;
        BOOL present = FALSE;
        BOOL defaulted = FALSE;
        const bool closed = canChangeAccess && GetSecurityDescriptorDacl(ownerOnly, &present, &dacl, &defaulted)
            && SetSecurityInfo(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                               nullptr, nullptr, dacl, nullptr)
                == ERROR_SUCCESS;
        notices |= closed ? NoticeMadePrivate : NoticeStillShared;
    }
    LocalFree(ownerOnly);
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

// Takes the file back to the size it had before this save, durably.
void cutBack(HANDLE file, LONGLONG size, std::string &why)
{
    LARGE_INTEGER to;
    to.QuadPart = size;
    if (!SetFilePointerEx(file, to, nullptr, FILE_BEGIN) || !SetEndOfFile(file) || !FlushFileBuffers(file))
        why += "; " + describe("cannot undo it", GetLastError());
}

// Takes away, after a failed save, the file that it made: only while it is
// still empty, and only if the name still leads to that very file.
void removeCreated(const std::string &path, const BY_HANDLE_FILE_INFORMATION &made)
{
    HANDLE file = CreateFileA(path.c_str(), DELETE | FILE_READ_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    BY_HANDLE_FILE_INFORMATION now = {};
    FILE_DISPOSITION_INFO disposition = {};
    disposition.DeleteFile = TRUE;
    if (GetFileInformationByHandle(file, &now) && now.dwVolumeSerialNumber == made.dwVolumeSerialNumber
        && now.nFileIndexHigh == made.nFileIndexHigh && now.nFileIndexLow == made.nFileIndexLow
        && now.nFileSizeHigh == 0 && now.nFileSizeLow == 0 && now.nNumberOfLinks == 1)
        SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
    CloseHandle(file);
}

// Reserves room for the new bytes without moving the end of the file, so a
// full disk fails the save before any byte lands; where the file system
// cannot, the save goes on as before.
bool reserveSpace(HANDLE file, LONGLONG size, std::size_t more, std::string &why)
{
    if (more == 0)
        return true;
    FILE_ALLOCATION_INFO allocation = {};
    allocation.AllocationSize.QuadPart = size + static_cast<LONGLONG>(more);
    if (SetFileInformationByHandle(file, FileAllocationInfo, &allocation, sizeof allocation))
        return true;
    const DWORD error = GetLastError();
    if (error != ERROR_DISK_FULL && error != ERROR_HANDLE_DISK_FULL)
        return true;
    why = describe("cannot reserve space", error);
    return false;
}

bool writeAll(HANDLE file, const std::string &text, bool &wroteSome, std::string &why)
{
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
            return false;
        }
        wroteSome = true;
        data += written;
        left -= written;
    }
    return true;
}

} // namespace

bool appendToFile(const std::string &path, const std::vector<std::string> &lines, std::string &why,
                  unsigned &notices)
{
    bool readable = false;
    bool created = false;
    HANDLE file = openForAppend(path, readable, created, notices, why);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION made = {};
    if (created && !GetFileInformationByHandle(file, &made))
        created = false;
    // Someone else holds the lock of a file we made: another copy is using it,
    // so it stays.
    if (!lockExclusively(file, why)) {
        CloseHandle(file);
        return false;
    }
    // Ends a failed save: cuts off what it wrote, unlocks, closes, and takes
    // away a file it made.
    LARGE_INTEGER size = {};
    bool wroteSome = false;
    auto fail = [&] {
        if (wroteSome)
            cutBack(file, size.QuadPart, why);
        unlock(file);
        CloseHandle(file);
        if (created)
            removeCreated(path, made);
        return false;
    };

    // Size and last byte are read under the lock, so no other copy is mid-write.
    if (!GetFileSizeEx(file, &size)) {
        why = describe("cannot look at it", GetLastError());
        return fail();
    }
    // A blank line is harmless, a password glued onto another line is not: a
    // line end goes first when the last line is unfinished, or when the last
    // byte cannot be read.
    bool finishLastLine = false;
    if (!lines.empty() && size.QuadPart > 0) {
        OVERLAPPED at = {};
        at.Offset = static_cast<DWORD>(size.QuadPart - 1);
        at.OffsetHigh = static_cast<DWORD>((size.QuadPart - 1) >> 32);
        char last = '\n';
        DWORD got = 0;
        const bool known = readable && ReadFile(file, &last, 1, &got, &at) && got == 1;
        finishLastLine = !known || last != '\n';
        if (known && last != '\n')
            notices |= NoticeUnfinishedLine;
    }
    std::string text = joinLines(lines, finishLastLine);
    const bool written = reserveSpace(file, size.QuadPart, text.size(), why) && writeAll(file, text, wroteSome, why);
    wipe(text);
    if (!written)
        return fail();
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
