// appendLines on Windows.
#include "passwordfile.h"

#include <chrono>
#include <thread>

#include <windows.h>
#include <aclapi.h>

#include "accesslist_win.h"
#include "savestop.h"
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

// Takes away, through its handle, a file that this save made and then could
// not use, and closes it: the handle is that very file, whatever its name
// leads to by now.
void discardCreated(HANDLE file)
{
    FILE_DISPOSITION_INFO disposition = {};
    disposition.DeleteFile = TRUE;
    SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
    CloseHandle(file);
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

// Whether `path` still leads to the opened file.
bool stillNamed(HANDLE file, const std::string &path)
{
    HANDLE named = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (named == INVALID_HANDLE_VALUE)
        return false;
    const bool same = sameFile(file, named);
    CloseHandle(named);
    return same;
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
    if (!AccessList::ownedByUser(file))
        return "owned by another user";
    // A second name may be one that someone else with write access gave it.
    BY_HANDLE_FILE_INFORMATION information = {};
    if (!GetFileInformationByHandle(file, &information))
        return "cannot look at it";
    if (information.nNumberOfLinks > 1)
        return "has other hard links";
    return nullptr;
}

// Writing data, not only appending, is what cutting back a failed save
// needs; changing the access list, what closing a shared file to others does.
const DWORD writing = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE;

// Opens or makes the file at `path`, as `disposition` says, a new one with
// the owner-only security of `attributes`. Deleting is shared, so that a
// handle that made the file (and may have to take it away again) and the
// other copies' ones can be open together.
HANDLE openAs(const std::string &path, SECURITY_ATTRIBUTES &attributes, DWORD access, DWORD flags,
              DWORD disposition)
{
    return CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &attributes,
                       disposition, FILE_ATTRIBUTE_NORMAL | flags, nullptr);
}

// Makes the file, or opens it as it was, without following a reparse point.
// Made by this call (`created`), or opened as it was: a file made or removed
// by someone else in between sends us round again. Without the right to read,
// or to change the access list, the file can still be appended to, only not
// checked for its last byte or closed to others: `readable` and
// `canChangeAccess` say which it got.
HANDLE openOrMake(const std::string &path, SECURITY_ATTRIBUTES &attributes, bool &readable, bool &created,
                  DWORD &canChangeAccess, std::string &why)
{
    HANDLE file = INVALID_HANDLE_VALUE;
    created = false;
    for (int round = 0; file == INVALID_HANDLE_VALUE && round < 4; ++round) {
        // A file this call makes, it may have to take away again: by its handle.
        file = openAs(path, attributes, writing | GENERIC_READ | WRITE_DAC | DELETE, FILE_FLAG_OPEN_REPARSE_POINT,
                      CREATE_NEW);
        if (file != INVALID_HANDLE_VALUE) {
            created = true;
            readable = true;
            canChangeAccess = WRITE_DAC;
            return file;
        }
        if (GetLastError() != ERROR_FILE_EXISTS)
            break;
        for (const DWORD extra : {GENERIC_READ | WRITE_DAC, DWORD(WRITE_DAC), DWORD(GENERIC_READ), DWORD(0)}) {
            file = openAs(path, attributes, writing | extra, FILE_FLAG_OPEN_REPARSE_POINT, OPEN_EXISTING);
            if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_ACCESS_DENIED) {
                readable = (extra & GENERIC_READ) != 0;
                canChangeAccess = extra & WRITE_DAC;
                break;
            }
        }
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_NOT_FOUND)
            break;
    }
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // A directory cannot be opened as a file at all: say what it is.
        const DWORD found = GetFileAttributesA(path.c_str());
        why = found != INVALID_FILE_ATTRIBUTES && (found & FILE_ATTRIBUTE_DIRECTORY) ? "not a regular file"
                                                                                      : describe("cannot open", error);
    }
    return file;
}

// Opens a non-link reparse point (a cloud or deduplicated file) again through
// its filter, by name, never creating it anew: a name gone meanwhile is no
// file to write to. Whatever the name leads to by now must be the very file
// that was looked at, not a link swapped in; `wrong` says why not. The handle
// that made the file keeps the right to take it away: it is the one returned
// then, else the new one, and `file` is closed.
HANDLE reopenThroughFilter(const std::string &path, SECURITY_ATTRIBUTES &attributes, HANDLE file, bool readable,
                           DWORD canChangeAccess, bool &created, const char *&wrong)
{
    const DWORD access = readable ? writing | GENERIC_READ | canChangeAccess : writing | canChangeAccess;
    HANDLE again = openAs(path, attributes, access, 0, OPEN_EXISTING);
    bool reopen = false;
    wrong = again == INVALID_HANDLE_VALUE ? "cannot open it again"
        : !sameFile(file, again)          ? "changed while it was opened"
                                          : refusal(again, reopen);
    if (created && wrong) {
        if (again != INVALID_HANDLE_VALUE)
            CloseHandle(again);
        return file;
    }
    CloseHandle(file);
    created = false;
    return again;
}

// An existing file whose access list lets others in keeps the entries of the
// owner, this user, SYSTEM and Administrators; the rest go, inherited ones
// too: the list becomes protected. `notices` says whether that worked.
void closeToOthers(HANDLE file, DWORD canChangeAccess, unsigned &notices)
{
    if (!AccessList::sharedWithOthers(file))
        return;
    PACL kept = AccessList::trustedEntries(file);
    const bool closed = canChangeAccess && kept
        && SetSecurityInfo(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                           nullptr, nullptr, kept, nullptr)
            == ERROR_SUCCESS;
    LocalFree(kept);
    notices |= closed ? NoticeMadePrivate : NoticeStillShared;
}

// Opens the file to append to it, refusing links (symbolic links, junctions,
// mount points) for the same reason as elsewhere. `readable` tells whether
// the last byte can be read back, `created` whether this call made the file.
// An existing file whose access list lets others in gets the owner-only one;
// `notices` says so.
HANDLE openForAppend(const std::string &path, bool &readable, bool &created, unsigned &notices, std::string &why)
{
    PSECURITY_DESCRIPTOR ownerOnly = AccessList::ownerOnly();
    if (!ownerOnly) {
        why = describe("cannot describe its owner", GetLastError());
        return INVALID_HANDLE_VALUE;
    }
    SECURITY_ATTRIBUTES attributes = {};
    attributes.nLength = sizeof attributes;
    attributes.lpSecurityDescriptor = ownerOnly;
    DWORD canChangeAccess = 0;
    HANDLE file = openOrMake(path, attributes, readable, created, canChangeAccess, why);
    bool reopen = false;
    const char *wrong = file == INVALID_HANDLE_VALUE ? nullptr : refusal(file, reopen);
    if (!wrong && reopen)
        file = reopenThroughFilter(path, attributes, file, readable, canChangeAccess, created, wrong);
    LocalFree(ownerOnly);
    if (wrong) {
        why = wrong;
        if (created)
            discardCreated(file);
        else if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
        return INVALID_HANDLE_VALUE;
    }
    if (file != INVALID_HANDLE_VALUE && !created)
        closeToOthers(file, canChangeAccess, notices);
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

// Looks at the locked file for its size, and for whether it is still the
// file under `path`: false, saying why, when it is not.
bool lookUnderLock(HANDLE file, const std::string &path, LARGE_INTEGER &size, std::string &why)
{
    FILE_STANDARD_INFO standard = {};
    if (!GetFileSizeEx(file, &size) || !GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard)) {
        why = describe("cannot look at it", GetLastError());
        return false;
    }
    // Taken away by the copy that made it and then failed, while this one waited.
    if (standard.DeletePending) {
        why = "removed while waiting to save";
        return false;
    }
    // Moved away while this one waited (an editor saving by rename, a sync
    // tool): the name leads to another file, which this save never looked at.
    if (!stillNamed(file, path)) {
        why = "moved while waiting to save";
        return false;
    }
    return true;
}

// A blank line is harmless, a password glued onto another line is not: a
// line end goes first when the last line of a file of `size` bytes is
// unfinished, or when its last byte cannot be read.
bool lastLineUnfinished(HANDLE file, bool readable, LARGE_INTEGER size, unsigned &notices)
{
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(size.QuadPart - 1);
    at.OffsetHigh = static_cast<DWORD>((size.QuadPart - 1) >> 32);
    char last = '\n';
    DWORD got = 0;
    const bool known = readable && ReadFile(file, &last, 1, &got, &at) && got == 1;
    if (known && last != '\n')
        notices |= NoticeUnfinishedLine;
    return !known || last != '\n';
}

} // namespace

bool appendToFile(const std::string &path, const std::vector<std::string> &lines, std::string &why,
                  unsigned &notices, SaveStop *stop)
{
    bool readable = false;
    bool created = false;
    HANDLE file = openForAppend(path, readable, created, notices, why);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    // Someone else holds the lock of a file we made: another copy is using it,
    // so it stays.
    if (!lockExclusively(file, why)) {
        CloseHandle(file);
        return false;
    }
    // Ends a failed save: cuts off what it wrote, takes away a file it made
    // (which no other copy has written to: they wait for the lock, and find
    // it gone), unlocks and closes.
    LARGE_INTEGER size = {};
    bool wroteSome = false;
    auto fail = [&] {
        if (wroteSome)
            cutBack(file, size.QuadPart, why);
        unlock(file);
        if (created)
            discardCreated(file);
        else
            CloseHandle(file);
        return false;
    };

    // Size and last byte are read under the lock, so no other copy is mid-write.
    if (!lookUnderLock(file, path, size, why))
        return fail();
    const bool finishLastLine =
        !lines.empty() && size.QuadPart > 0 && lastLineUnfinished(file, readable, size, notices);
    std::string text = joinLines(lines, finishLastLine);
    const bool reserved = reserveSpace(file, size.QuadPart, text.size(), why);
    // The write and its flush are the step that the session's end waits for,
    // or keeps from beginning.
    const bool mayWrite = reserved && (!stop || stop->mayCommit());
    if (reserved && !mayWrite)
        why = "stopped as the session ended";
    bool landed = mayWrite && writeAll(file, text, wroteSome, why);
    wipe(text);
    if (landed && !FlushFileBuffers(file)) {
        why = describe("cannot sync", GetLastError());
        landed = false;
    }
    // The session's end gave up waiting for this write and counted its lines
    // as not saved: they are taken back, so that the count stays true.
    if (mayWrite && stop && !stop->committed(landed) && landed) {
        why = "stopped as the session ended";
        return fail();
    }
    if (!landed)
        return fail();
    unlock(file);
    // Closing a handle carries no data here: the flush above was the last word.
    if (!CloseHandle(file)) {
        why = describe("cannot close", GetLastError());
        return false;
    }
    return true;
}
