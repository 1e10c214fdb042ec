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

// The access list of the admin folder: SYSTEM and Administrators, full
// control that what is made inside inherits. Null with the reason.
PACL adminAcl(std::wstring* problem) {
  BYTE system[SECURITY_MAX_SID_SIZE];
  BYTE admins[SECURITY_MAX_SID_SIZE];
  if (!wellKnownSid(WinLocalSystemSid, system) ||
      !wellKnownSid(WinBuiltinAdministratorsSid, admins)) {
    *problem = lastError(L"CreateWellKnownSid", GetLastError());
    return nullptr;
  }
  EXPLICIT_ACCESSW entries[2] = {};
  PSID sids[2] = {system, admins};
  for (int i = 0; i < 2; ++i) {
    entries[i].grfAccessPermissions = GENERIC_ALL;
    entries[i].grfAccessMode = SET_ACCESS;
    entries[i].grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
    entries[i].Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entries[i].Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    entries[i].Trustee.ptstrName = static_cast<LPWSTR>(sids[i]);
  }
  PACL acl = nullptr;
  if (const DWORD made = SetEntriesInAclW(2, entries, nullptr, &acl); made != ERROR_SUCCESS) {
    *problem = lastError(L"SetEntriesInAcl", made);
    return nullptr;
  }
  return acl;
}

// Makes the folder with its owner (Administrators) and protected access
// list in one call, so that it is never open to anyone else for a moment
// and no handle to it exists but ours. ERROR_ALREADY_EXISTS when something
// has the name.
DWORD createSecured(const std::wstring& path, PACL acl) {
  BYTE admins[SECURITY_MAX_SID_SIZE];
  if (!wellKnownSid(WinBuiltinAdministratorsSid, admins)) return GetLastError();
  SECURITY_DESCRIPTOR descriptor{};
  InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
  SetSecurityDescriptorOwner(&descriptor, admins, FALSE);
  SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE);
  SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
  SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), &descriptor, FALSE};
  if (CreateDirectoryW(path.c_str(), &attributes)) return ERROR_SUCCESS;
  const DWORD error = GetLastError();
  if (error != ERROR_INVALID_OWNER) return error;
  // A token that may not name Administrators as owner: its default owner.
  SetSecurityDescriptorOwner(&descriptor, nullptr, FALSE);
  return CreateDirectoryW(path.c_str(), &attributes) ? ERROR_SUCCESS : GetLastError();
}

// Whether this system keeps the access list a folder is made with (wine
// keeps none and answers every folder as its user's): a folder made beside
// `path` with the admin list, read back and removed.
bool systemKeepsAccessLists(const std::wstring& path, PACL acl) {
  const std::wstring probe = path + L".check-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                             std::to_wstring(GetTickCount64());
  if (createSecured(probe, acl) != ERROR_SUCCESS) return true;  // judged strictly
  const bool kept = isSecuredAdminFolder(probe);
  RemoveDirectoryW(probe.c_str());
  return kept;
}

}  // namespace

std::wstring replaceUntrustedFolder(const std::wstring& path) {
  std::wstring problem;
  PACL acl = adminAcl(&problem);
  if (!acl) return problem;
  std::unique_ptr<ACL, LocalFreeDeleter> ownedAcl(acl);
  // The entry itself is renamed (a link or junction too, never followed);
  // a handle someone holds to it goes with it, and the new folder is one
  // no one else has ever opened.
  for (int tried = 0; tried < 8; ++tried) {
    SYSTEMTIME now{};
    GetSystemTime(&now);
    wchar_t stamp[64];
    swprintf(stamp, 64, L".untrusted-%04u%02u%02u-%02u%02u%02u-%lu-%d", now.wYear, now.wMonth,
             now.wDay, now.wHour, now.wMinute, now.wSecond, GetCurrentProcessId(), tried);
    const std::wstring aside = path + stamp;
    if (!MoveFileExW(path.c_str(), aside.c_str(), 0)) {
      const DWORD error = GetLastError();
      if (error == ERROR_ALREADY_EXISTS) continue;
      if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
        return lastError(L"moving aside a folder made by someone else", error);
    }
    const DWORD made = createSecured(path, acl);
    if (made == ERROR_SUCCESS) return {};
    if (made != ERROR_ALREADY_EXISTS) return lastError(L"CreateDirectory", made);
    // Made again meanwhile by someone else: moved aside again.
  }
  return L"the folder was made again by someone else each time it was moved aside";
}

std::wstring secureAdminFolder(const std::wstring& path) {
  std::wstring problem;
  PACL acl = adminAcl(&problem);
  if (!acl) return problem;
  std::unique_ptr<ACL, LocalFreeDeleter> ownedAcl(acl);
  const DWORD made = createSecured(path, acl);
  if (made != ERROR_SUCCESS && made != ERROR_ALREADY_EXISTS)
    return lastError(L"CreateDirectory", made);
  const auto plainFolder = [&path] {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
  };
  if (!plainFolder() || !isSecuredAdminFolder(path)) {
    // Asked once a process: the answer is the system's.
    static const bool keepsLists = systemKeepsAccessLists(path, acl);
    if (keepsLists) {
      if (made == ERROR_SUCCESS)
        return L"the new folder's owner or access list is not administrators' alone";
      // Not made by this program (or its installer) with its list: someone
      // may hold a handle to it that keeps any right it had. Never taken
      // over: moved aside, and a fresh one made.
      if (std::wstring replaced = replaceUntrustedFolder(path); !replaced.empty()) return replaced;
      if (!plainFolder() || !isSecuredAdminFolder(path))  // read back
        return L"the folder's owner or access list is not administrators' alone";
    } else if (!plainFolder()) {
      // Where access lists are not kept (wine) none can be judged by them;
      // a link or a file in the folder's place is still refused.
      const DWORD attributes = GetFileAttributesW(path.c_str());
      return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
                 ? L"a link stands in the folder's place"
                 : L"not a folder";
    }
  }
  BYTE admins[SECURITY_MAX_SID_SIZE];
  if (!wellKnownSid(WinBuiltinAdministratorsSid, admins))
    return lastError(L"CreateWellKnownSid", GetLastError());
  // A link left inside by an earlier version's takeover is removed itself.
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
