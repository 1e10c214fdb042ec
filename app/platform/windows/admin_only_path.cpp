#include "platform/windows/admin_only_path.h"

#include <aclapi.h>
#include <sddl.h>

#include <vector>

namespace tarvolo::win32 {
namespace {

// TrustedInstaller's service SID.
constexpr const wchar_t* kTrustedInstaller =
    L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

bool sameSid(PSID sid, const wchar_t* text) {
  PSID other = nullptr;
  if (!::ConvertStringSidToSidW(text, &other)) return false;
  const bool same = ::EqualSid(sid, other) != FALSE;
  ::LocalFree(other);
  return same;
}

bool isWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type) {
  return ::IsWellKnownSid(sid, type) != FALSE;
}

class LocalMemory {
 public:
  LocalMemory() = default;
  ~LocalMemory() {
    if (m_memory) ::LocalFree(m_memory);
  }
  LocalMemory(const LocalMemory&) = delete;
  LocalMemory& operator=(const LocalMemory&) = delete;
  PSECURITY_DESCRIPTOR* out() { return &m_memory; }
  PSECURITY_DESCRIPTOR get() const { return m_memory; }

 private:
  PSECURITY_DESCRIPTOR m_memory = nullptr;
};

}  // namespace

bool isAdministrativeSid(PSID sid) {
  if (!sid || !::IsValidSid(sid)) return false;
  return isWellKnown(sid, WinBuiltinAdministratorsSid) || isWellKnown(sid, WinLocalSystemSid) ||
         sameSid(sid, kTrustedInstaller);
}

namespace {

// True when only administrative SIDs own the entry and are allowed any of
// `changing`.
bool onlyAdministratorsAllowed(PSECURITY_DESCRIPTOR descriptor, DWORD changing) {
  if (!descriptor) return false;
  PSID owner = nullptr;
  BOOL ownerDefaulted = FALSE;
  if (!::GetSecurityDescriptorOwner(descriptor, &owner, &ownerDefaulted) ||
      !isAdministrativeSid(owner))
    return false;
  BOOL present = FALSE, defaulted = FALSE;
  PACL list = nullptr;
  if (!::GetSecurityDescriptorDacl(descriptor, &present, &list, &defaulted) || !present || !list)
    return false;  // no access list: everyone may do everything
  for (DWORD index = 0; index < list->AceCount; ++index) {
    void* entry = nullptr;
    if (!::GetAce(list, index, &entry)) return false;
    const ACE_HEADER* header = static_cast<const ACE_HEADER*>(entry);
    if (header->AceFlags & INHERIT_ONLY_ACE) continue;  // for what is made inside
    if (header->AceType == ACCESS_DENIED_ACE_TYPE) continue;
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) return false;  // not one we can judge
    const ACCESS_ALLOWED_ACE* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
    PSID sid = const_cast<DWORD*>(&allowed->SidStart);
    if ((allowed->Mask & changing) && !isAdministrativeSid(sid)) return false;
  }
  return true;
}

constexpr DWORD kChangesAny = DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_ALL;
constexpr DWORD kChangesFile = FILE_WRITE_DATA | FILE_APPEND_DATA | GENERIC_WRITE;
constexpr DWORD kChangesEntries = FILE_DELETE_CHILD;
constexpr DWORD kAddsEntries = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | GENERIC_WRITE;

}  // namespace

bool onlyAdministratorsMayChange(PSECURITY_DESCRIPTOR descriptor, bool folder) {
  return onlyAdministratorsAllowed(descriptor,
                                   kChangesAny | (folder ? kChangesEntries : kChangesFile));
}

bool onlyAdministratorsMayAddTo(PSECURITY_DESCRIPTOR descriptor) {
  return onlyAdministratorsAllowed(descriptor, kChangesAny | kChangesEntries | kAddsEntries);
}

namespace {

// The path's parts in turn (the drive's root, each folder, the file last),
// or nothing for a path that is not a plain absolute one on a drive.
std::vector<std::wstring> pathParts(const std::wstring& path) {
  if (path.size() < 4 || path.size() >= 32767 || path[1] != L':' || path[2] != L'\\') return {};
  const wchar_t drive = path[0];
  if (!((drive >= L'A' && drive <= L'Z') || (drive >= L'a' && drive <= L'z'))) return {};
  std::vector<std::wstring> parts{path.substr(0, 3)};
  size_t begin = 3;
  while (begin <= path.size()) {
    size_t end = path.find(L'\\', begin);
    if (end == std::wstring::npos) end = path.size();
    const std::wstring name = path.substr(begin, end - begin);
    if (name.empty() || name == L"." || name == L".." || name.find(L'/') != std::wstring::npos ||
        name.find(L':') != std::wstring::npos)
      return {};
    parts.push_back(path.substr(0, end));
    begin = end + 1;
  }
  return parts;
}

// The attributes of the entry itself, never of what a link in its place
// leads to; INVALID_FILE_ATTRIBUTES when it cannot be opened.
DWORD ownAttributes(const std::wstring& path) {
  HANDLE entry = ::CreateFileW(
      path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (entry == INVALID_HANDLE_VALUE) return INVALID_FILE_ATTRIBUTES;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = ::GetFileInformationByHandle(entry, &info) != FALSE;
  ::CloseHandle(entry);
  return known ? info.dwFileAttributes : INVALID_FILE_ATTRIBUTES;
}

// Each part exists, is a folder up to the last, a file last, and none is
// a reparse point.
bool plainParts(const std::vector<std::wstring>& parts) {
  if (parts.empty()) return false;
  for (size_t index = 0; index < parts.size(); ++index) {
    const bool last = index + 1 == parts.size();
    const DWORD attributes = ownAttributes(parts[index]);
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return false;
    if (last == ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)) return false;
  }
  return true;
}

}  // namespace

bool noReparsePointOnPath(const std::wstring& path) { return plainParts(pathParts(path)); }

bool accessListsKept() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return !(ntdll && ::GetProcAddress(ntdll, "wine_get_version"));
}

namespace {

// The owner and access list of `path`, judged by `judge`.
template <typename Judge>
bool judged(const std::wstring& path, Judge judge) {
  LocalMemory descriptor;
  if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT,
                              OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, nullptr, nullptr, descriptor.out()) != ERROR_SUCCESS)
    return false;
  return judge(descriptor.get());
}

}  // namespace

bool onlyAdministratorsCanChangePath(const std::wstring& path) {
  const std::vector<std::wstring> parts = pathParts(path);
  if (!plainParts(parts)) return false;
  for (size_t index = 0; index < parts.size(); ++index) {
    const bool folder = index + 1 != parts.size();
    if (!judged(parts[index], [folder](PSECURITY_DESCRIPTOR descriptor) {
          return onlyAdministratorsMayChange(descriptor, folder);
        }))
      return false;
  }
  // Once more, after reading the lists: a part made a link meanwhile is
  // still refused (the caller holds the file, which pins its path).
  return plainParts(parts);
}

bool onlyAdministratorsCanAddToFolder(const std::wstring& folder) {
  std::vector<std::wstring> parts = pathParts(folder);
  if (parts.empty()) return false;
  for (size_t index = 0; index < parts.size(); ++index) {
    const DWORD attributes = ownAttributes(parts[index]);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
        !(attributes & FILE_ATTRIBUTE_DIRECTORY))
      return false;
    const bool itself = index + 1 == parts.size();
    if (!judged(parts[index], [itself](PSECURITY_DESCRIPTOR descriptor) {
          return itself ? onlyAdministratorsMayAddTo(descriptor)
                        : onlyAdministratorsMayChange(descriptor, true);
        }))
      return false;
  }
  // Each entry directly inside: the program, its libraries, its folders.
  const std::wstring& inside = parts.back();
  WIN32_FIND_DATAW found{};
  HANDLE search = ::FindFirstFileW((inside + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  bool safe = true;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::wstring entry = inside + L"\\" + name;
    const DWORD attributes = ownAttributes(entry);
    const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    safe = attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
           judged(entry, [folder](PSECURITY_DESCRIPTOR descriptor) {
             return folder ? onlyAdministratorsMayAddTo(descriptor)
                           : onlyAdministratorsMayChange(descriptor, false);
           });
  } while (safe && ::FindNextFileW(search, &found));
  ::FindClose(search);
  return safe;
}

}  // namespace tarvolo::win32
