#pragma once

#include <string>
#include <vector>

#include <windows.h>

// Who a file belongs to and whom its access list lets in, for the password
// file on Windows. SYSTEM, the Administrators group and the file's owner may
// use every file anyway: they are no others to keep out.
namespace AccessList {

// The SID of the user this process runs as. Empty on failure.
std::vector<unsigned char> userSid();

// The string form of the SID of the user this process runs as; empty on failure.
std::string currentUserSid();

// A security descriptor for a new file of this user's alone, like 0600
// elsewhere: this user as the owner, named outright rather than left to the
// token's default, and a protected DACL that grants this user, SYSTEM and
// Administrators alone (backups and indexing run as SYSTEM, and the machine's
// administrators may take any file anyway). Null on failure; free it with
// LocalFree.
PSECURITY_DESCRIPTOR ownerOnly();

// Whether the file's owner is this user. Not the token's default owner: for
// an elevated administrator that is the Administrators group, which would let
// an elevated run take any file the group owns.
bool ownedByUser(HANDLE file);

// Whether the file's access list lets anyone but its owner, SYSTEM and
// Administrators in: a missing one lets everyone in, and any entry that
// allows someone else counts.
bool sharedWithOthers(HANDLE file);

// The file's access list without the entries of anyone but its owner, this
// user, SYSTEM and Administrators, no longer marked inherited; this user
// gets full access if no entry of theirs was there. Null on failure; free it
// with LocalFree.
PACL trustedEntries(HANDLE file);

} // namespace AccessList
