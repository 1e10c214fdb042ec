/*
 * Limits a folder and its contents to SYSTEM and Administrators, and can check later that the
 * folder still is. The folder itself is closed first and its contents are reset after, so others
 * cannot add children during the walk. The check only reads, and looks at the folder alone, not at
 * what is inside. Failures travel as text, with an empty string for success.
 */
#include "platform/windows/admin_folder.h"

#include <windows.h>
// After windows.h.
#include <aclapi.h>
#include <sddl.h>

#include <memory>

namespace tarvolo::win32 {
namespace {

// For memory that the security functions allocate and the caller must release with LocalFree.
struct LocalFreeDeleter {
  void operator()(void* memory) const { LocalFree(memory); }
};

std::wstring lastError(const wchar_t* what, DWORD code) {
  return std::wstring(what) + L" failed: " + std::to_wstring(code);
}

bool wellKnownSid(WELL_KNOWN_SID_TYPE type, BYTE (&buffer)[SECURITY_MAX_SID_SIZE]) {
  DWORD size = sizeof buffer;
  return CreateWellKnownSid(type, nullptr, buffer, &size) != FALSE;
}

// Everything below `folder` becomes administrators' and takes only what it
// inherits from the folder; a link or junction in it (which someone else
// may have placed before the folder was secured) is removed itself, never
// followed. Gives the first failure, or empty.
std::wstring resetChildren(const std::wstring& folder, PSID admins, int depth = 0) {
  constexpr int kDeepest = 32;
  // The starting folder is depth 0, so levels 0 to 32 are walked and a folder at 33 is reported
  // instead; this bounds the recursion.
  if (depth > kDeepest) return L"folders nested too deep";
  WIN32_FIND_DATAW entry{};
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return {};
  // An empty list, not a null one: a null list would let everyone in. Set as unprotected, it is
  // filled by the system with what the parent passes down.
  BYTE emptyAcl[sizeof(ACL)] = {};
  InitializeAcl(reinterpret_cast<PACL>(emptyAcl), sizeof emptyAcl, ACL_REVISION);
  // Only the first failure is kept; the walk goes on, so one stubborn entry does not leave the
  // rest untouched.
  std::wstring failure;
  do {
    const std::wstring name = entry.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::wstring child = folder + L"\\" + name;
    const bool directory = entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
    // Must come before the ownership change and the recursion, which work by path and could reach
    // a target outside the folder.
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      if (!(directory ? RemoveDirectoryW(child.c_str()) : DeleteFileW(child.c_str())) &&
          failure.empty())
        failure = lastError(L"removing a link in the admin folder", GetLastError());
      continue;
    }
    const DWORD set =
        SetNamedSecurityInfoW(const_cast<LPWSTR>(child.c_str()), SE_FILE_OBJECT,
                              OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                                  UNPROTECTED_DACL_SECURITY_INFORMATION,
                              admins, nullptr, reinterpret_cast<PACL>(emptyAcl), nullptr);
    if (set != ERROR_SUCCESS && failure.empty()) failure = lastError(L"SetNamedSecurityInfo", set);
    // The child has its new list by now, so what lies inside inherits from that and not from the
    // old one.
    if (directory) {
      const std::wstring inner = resetChildren(child, admins, depth + 1);
      if (!inner.empty() && failure.empty()) failure = inner;
    }
  } while (FindNextFileW(search, &entry));
  FindClose(search);
  return failure;
}

}  // namespace

std::wstring secureAdminFolder(const std::wstring& path) {
  BYTE system[SECURITY_MAX_SID_SIZE];
  BYTE admins[SECURITY_MAX_SID_SIZE];
  if (!wellKnownSid(WinLocalSystemSid, system) ||
      !wellKnownSid(WinBuiltinAdministratorsSid, admins))
    return lastError(L"CreateWellKnownSid", GetLastError());
  EXPLICIT_ACCESSW entries[2] = {};
  PSID sids[2] = {system, admins};
  for (int i = 0; i < 2; ++i) {
    entries[i].grfAccessPermissions = GENERIC_ALL;
    entries[i].grfAccessMode = SET_ACCESS;
    // Files and subfolders made inside receive the same entry, which resetChildren relies on.
    entries[i].grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
    entries[i].Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entries[i].Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    entries[i].Trustee.ptstrName = static_cast<LPWSTR>(sids[i]);
  }
  PACL acl = nullptr;
  if (const DWORD made = SetEntriesInAclW(2, entries, nullptr, &acl); made != ERROR_SUCCESS)
    return lastError(L"SetEntriesInAcl", made);
  // The descriptor below only points to the list, so it has to live until the last call that uses
  // it; this frees it on every return.
  std::unique_ptr<ACL, LocalFreeDeleter> ownedAcl(acl);

  // Made with its access list in one call, so it is never open to others
  // for a moment; one that exists is checked and taken over below.
  SECURITY_DESCRIPTOR descriptor{};
  InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
  SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE);
  // Keeps inheritable entries of the parent folder out of the new one.
  SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
  SECURITY_ATTRIBUTES attributesOnCreate{sizeof(SECURITY_ATTRIBUTES), &descriptor, FALSE};
  // An existing name is no failure yet, but it may belong to a file or a link, which the attribute
  // checks below sort out.
  if (!CreateDirectoryW(path.c_str(), &attributesOnCreate) &&
      GetLastError() != ERROR_ALREADY_EXISTS)
    return lastError(L"CreateDirectory", GetLastError());
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return lastError(L"GetFileAttributes", GetLastError());
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return L"not a folder";
  // The attributes are those of the link itself, so it is caught before the call below could
  // change its target.
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return L"a link stands in the folder's place";

  // Needed for a new folder too: the descriptor used to create it names no owner.
  const DWORD set = SetNamedSecurityInfoW(
      const_cast<LPWSTR>(path.c_str()), SE_FILE_OBJECT,
      OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
      admins, nullptr, acl, nullptr);
  if (set != ERROR_SUCCESS) return lastError(L"SetNamedSecurityInfo", set);
  // What is inside becomes administrators' too: a child made before the
  // folder was secured would otherwise stay its maker's.
  return resetChildren(path, admins);
}

bool isSecuredAdminFolder(const std::wstring& path) {
  PSID owner = nullptr;
  PACL acl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT,
                            OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                            &acl, nullptr, &descriptor) != ERROR_SUCCESS)
    return false;
  // `owner` and `acl` point into this one block, so it is held until the function returns.
  std::unique_ptr<void, LocalFreeDeleter> ownedDescriptor(descriptor);
  BYTE system[SECURITY_MAX_SID_SIZE];
  BYTE admins[SECURITY_MAX_SID_SIZE];
  if (!wellKnownSid(WinLocalSystemSid, system) ||
      !wellKnownSid(WinBuiltinAdministratorsSid, admins))
    return false;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (!GetSecurityDescriptorControl(descriptor, &control, &revision) ||
      !(control & SE_DACL_PROTECTED))
    return false;
  if (!owner || !(EqualSid(owner, admins) || EqualSid(owner, system))) return false;
  // A null list means access for everyone, so it fails like a wrong count. A third entry fails
  // even if it names an administrator.
  if (!acl || acl->AceCount != 2) return false;
  for (DWORD i = 0; i < acl->AceCount; ++i) {
    void* entry = nullptr;
    if (!GetAce(acl, i, &entry)) return false;
    auto* header = static_cast<ACE_HEADER*>(entry);
    // The type decides the entry's layout, so it is checked before the cast that finds the SID.
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) return false;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
    PSID sid = &allowed->SidStart;
    if (!EqualSid(sid, system) && !EqualSid(sid, admins)) return false;
  }
  return true;
}

}  // namespace tarvolo::win32
