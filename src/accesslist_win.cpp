/*
 * Reads and rebuilds Windows file security for the password file. userSid takes the process user's
 * SID from its token, and currentUserSid and ownerOnly turn it into text and then into an SDDL
 * descriptor. ownedByUser, sharedWithOthers and trustedEntries each read the file's security info,
 * free that descriptor with LocalFree before returning, and judge access entries with two helpers:
 * allowingEntry skips deny and inherit-only entries, and trustedSid accepts the owner, SYSTEM and
 * Administrators.
 */
#include "accesslist_win.h"

#include <aclapi.h>
#include <sddl.h>

namespace AccessList {

namespace {

// Whether the SID is one that may use every file anyway, or the file's owner:
// SYSTEM and the Administrators group, whose entries almost every profile
// file inherits, are no others to keep out.
bool trustedSid(PSID sid, PSID owner)
{
    // A null owner matches nothing here, so only the two well-known SIDs can make such an entry
    // trusted.
    if (owner && EqualSid(sid, owner))
        return true;
    for (const WELL_KNOWN_SID_TYPE type : {WinLocalSystemSid, WinBuiltinAdministratorsSid}) {
        // Built afresh on each call into a buffer sized for the largest SID; if building fails,
        // that type simply matches nothing.
        unsigned char known[SECURITY_MAX_SID_SIZE];
        DWORD size = sizeof known;
        if (CreateWellKnownSid(type, nullptr, known, &size) && EqualSid(sid, known))
            return true;
    }
    return false;
}

// Reads the file's owner and access list, which live in `*descriptor` until
// it is freed with LocalFree. False on failure.
bool readOwnerAndList(HANDLE file, PSID *owner, PACL *dacl, PSECURITY_DESCRIPTOR *descriptor)
{
    return GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, owner,
                           nullptr, dacl, nullptr, descriptor)
        == ERROR_SUCCESS;
}

// The entry at `index` if it lets someone in on this file itself (an entry
// that only children inherit does not); null otherwise.
ACCESS_ALLOWED_ACE *allowingEntry(PACL dacl, DWORD index)
{
    void *ace = nullptr;
    // Deny entries and other entry types are skipped, so a denying entry never counts as sharing
    // and is never kept.
    if (!GetAce(dacl, index, &ace) || static_cast<ACE_HEADER *>(ace)->AceType != ACCESS_ALLOWED_ACE_TYPE
        || (static_cast<ACE_HEADER *>(ace)->AceFlags & INHERIT_ONLY_ACE))
        return nullptr;
    return static_cast<ACCESS_ALLOWED_ACE *>(ace);
}

} // namespace

std::vector<unsigned char> userSid()
{
    std::vector<unsigned char> sid;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return sid;
    DWORD size = 0;
    // This first call only learns the buffer size it needs; a zero size leaves the SID empty.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> information(size);
    if (size > 0 && GetTokenInformation(token, TokenUser, information.data(), size, &size)) {
        PSID found = reinterpret_cast<TOKEN_USER *>(information.data())->User.Sid;
        const auto *bytes = static_cast<const unsigned char *>(found);
        // Copied out because the SID points into the token buffer, which is freed when this
        // function returns.
        sid.assign(bytes, bytes + GetLengthSid(found));
    }
    CloseHandle(token);
    return sid;
}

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

PSECURITY_DESCRIPTOR ownerOnly()
{
    const std::string sid = currentUserSid();
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // For a user SID S the string reads O:S then D:P(A;;FA;;;S)(A;;FA;;;SY)(A;;FA;;;BA), so S is
    // named twice: as owner and in its own entry.
    if (sid.empty()
        || !ConvertStringSecurityDescriptorToSecurityDescriptorA(
            ("O:" + sid + "D:P(A;;FA;;;" + sid + ")(A;;FA;;;SY)(A;;FA;;;BA)").c_str(), SDDL_REVISION_1, &descriptor,
            nullptr))
        return nullptr;
    return descriptor;
}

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

bool sharedWithOthers(HANDLE file)
{
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!readOwnerAndList(file, &owner, &dacl, &descriptor))
        return false;
    // A null DACL lets everyone in, so it counts as shared at once; a failed read counts as not
    // shared.
    bool shared = dacl == nullptr;
    for (DWORD i = 0; dacl && !shared && i < dacl->AceCount; ++i) {
        ACCESS_ALLOWED_ACE *entry = allowingEntry(dacl, i);
        shared = entry && !trustedSid(&entry->SidStart, owner);
    }
    LocalFree(descriptor);
    return shared;
}

PACL trustedEntries(HANDLE file)
{
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    std::vector<unsigned char> user = userSid();
    if (user.empty() || !readOwnerAndList(file, &owner, &dacl, &descriptor))
        return nullptr;
    std::vector<ACE_HEADER *> keep;
    bool userListed = false;
    // Room for the header and one spare entry for this user is reserved up front, whether or not
    // that entry is added.
    DWORD size = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(user.data());
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
        ACCESS_ALLOWED_ACE *entry = allowingEntry(dacl, i);
        if (!entry)
            continue;
        PSID sid = &entry->SidStart;
        if (!trustedSid(sid, owner) && !EqualSid(sid, user.data()))
            continue;
        userListed = userListed || EqualSid(sid, user.data());
        keep.push_back(&entry->Header);
        // Each kept entry's AceSize is added, so the new list holds exactly those entries plus the
        // spare one.
        size += entry->Header.AceSize;
    }
    auto *kept = static_cast<PACL>(LocalAlloc(LPTR, size));
    bool ok = kept && InitializeAcl(kept, size, ACL_REVISION);
    for (ACE_HEADER *ace : keep) {
        if (!ok)
            break;
        auto *entry = reinterpret_cast<ACCESS_ALLOWED_ACE *>(ace);
        // The inherited flag is cleared so that kept entries become explicit; their other flags
        // and their masks carry over.
        ok = AddAccessAllowedAceEx(kept, ACL_REVISION, ace->AceFlags & ~INHERITED_ACE, entry->Mask, &entry->SidStart);
    }
    // Only when the user had no entry of their own is full file access appended, after the kept
    // entries.
    if (ok && !userListed)
        ok = AddAccessAllowedAce(kept, ACL_REVISION, FILE_ALL_ACCESS, user.data());
    LocalFree(descriptor);
    if (!ok) {
        LocalFree(kept);
        return nullptr;
    }
    return kept;
}

} // namespace AccessList
