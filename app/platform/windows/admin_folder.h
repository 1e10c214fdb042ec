#pragma once
// A folder that only administrators and SYSTEM can enter, whoever made it.
#include <string>

namespace tarvolo::win32 {

// Creates the folder when it is missing (its parent must exist) and gives
// it to administrators: the Administrators group as its owner, and a
// protected access list (nothing inherited from above) that allows only
// SYSTEM and Administrators, with full control that what is made inside
// inherits; a new folder is made with that list in one call. Everything
// already inside becomes administrators' and keeps only what it inherits
// (a child made by someone else before the folder was secured, such as a
// "runtime" folder waiting for the installer); a link or junction inside is
// removed itself, never followed. A link or junction in the folder's own
// place is refused. Empty on success, else the reason.
std::wstring secureAdminFolder(const std::wstring& path);

// True when the folder's access list is exactly what secureAdminFolder sets
// and its owner is the Administrators group or SYSTEM.
bool isSecuredAdminFolder(const std::wstring& path);

}  // namespace tarvolo::win32
