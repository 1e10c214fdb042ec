#pragma once
// A folder that only administrators and SYSTEM can enter, whoever made it.
#include <string>

namespace tarvolo::win32 {

// Gives the admin folder, made by this program (or its installer) and no
// one else: a missing folder is made with the Administrators group as its
// owner and a protected access list (nothing inherited from above) that
// allows only SYSTEM and Administrators, with full control that what is
// made inside inherits, in one call. A folder already there is kept only
// when the read-back check (isSecuredAdminFolder) says it is one made so;
// anything else in its place (a folder another user made first, to which
// they may hold a handle opened with WRITE_DAC that keeps its rights; a
// link or junction; a file) is moved aside whole, never taken over, and a
// fresh folder made. The result is read back. Where the system keeps no
// access lists (wine: every folder reads as its user's, so none can be
// told from another) an existing folder is kept, a link or file in its
// place refused. Inside, a link or junction is removed itself, never
// followed. Empty on success, else the reason.
std::wstring secureAdminFolder(const std::wstring& path);

// Moves whatever has the name `path` aside ("<path>.untrusted-<time>...")
// and makes a fresh folder there with the admin list in one call; again if
// someone makes the name again meanwhile (a few times). Empty on success.
std::wstring replaceUntrustedFolder(const std::wstring& path);

// True when the folder's access list is exactly what secureAdminFolder sets
// and its owner is the Administrators group or SYSTEM.
bool isSecuredAdminFolder(const std::wstring& path);

}  // namespace tarvolo::win32
