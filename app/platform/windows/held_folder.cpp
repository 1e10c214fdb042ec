#include "platform/windows/held_folder.h"

#include <winternl.h>

#include <algorithm>
#include <vector>

namespace tarvolo::win32 {
namespace {

constexpr NTSTATUS kNameNotFound = NTSTATUS(0xC0000034L);
constexpr NTSTATUS kPathNotFound = NTSTATUS(0xC000003AL);
constexpr NTSTATUS kNameCollision = NTSTATUS(0xC0000035L);
constexpr NTSTATUS kIsADirectory = NTSTATUS(0xC00000BAL);
constexpr NTSTATUS kNotADirectory = NTSTATUS(0xC0000103L);
constexpr NTSTATUS kAccessDenied = NTSTATUS(0xC0000022L);
constexpr NTSTATUS kWriteProtected = NTSTATUS(0xC00000A2L);
constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

EntryProblem problemOf(NTSTATUS status) {
  switch (status) {
    case kNameNotFound:
    case kPathNotFound:
      return EntryProblem::Missing;
    case kNameCollision:
      return EntryProblem::Exists;
    case kIsADirectory:
    case kNotADirectory:
      return EntryProblem::NotAFile;
    case kAccessDenied:
    case kWriteProtected:
      return EntryProblem::Denied;
    default:
      return EntryProblem::Failed;
  }
}

// Opens `name` relative to the folder `root`, never following a reparse
// point in its place (the point itself is opened).
NTSTATUS openRelative(HANDLE root, const std::wstring& name, ACCESS_MASK access, ULONG disposition,
                      ULONG options, HANDLE* opened) {
  UNICODE_STRING text;
  text.Buffer = const_cast<PWSTR>(name.c_str());
  text.Length = USHORT(name.size() * sizeof(wchar_t));
  text.MaximumLength = text.Length;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, root, nullptr);
  IO_STATUS_BLOCK io{};
  *opened = nullptr;
  return NtCreateFile(opened, access | SYNCHRONIZE | FILE_READ_ATTRIBUTES, &attributes, &io,
                      nullptr, FILE_ATTRIBUTE_NORMAL, kShareAll, disposition,
                      options | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT, nullptr, 0);
}

// What the handle shows: a plain file, a folder, or a reparse point.
EntryProblem kindOf(HANDLE handle, bool wantFolder) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) return EntryProblem::Failed;
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return EntryProblem::Link;
  const bool folder = info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
  if (folder != wantFolder) return EntryProblem::NotAFile;
  if (!wantFolder && GetFileType(handle) != FILE_TYPE_DISK) return EntryProblem::NotAFile;
  return EntryProblem::None;
}

std::wstring describe(EntryProblem problem, const std::wstring& path) {
  switch (problem) {
    case EntryProblem::Missing:
      return path + L" does not exist";
    case EntryProblem::Link:
      return L"a link or junction stands at " + path;
    case EntryProblem::NotAFile:
      return path + L" is not a folder";
    case EntryProblem::BadName:
      return path + L" is not a folder's path";
    default:
      return L"cannot open " + path + L": error " + std::to_wstring(GetLastError());
  }
}

// The folder's own handle only names it: what is made, renamed or deleted
// in it is checked against its access list at that moment, so a folder the
// program may not write into is held and the write refused (Denied).
constexpr ACCESS_MASK kFolderAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE;

OwnedHandle openFolderItself(const std::wstring& path, EntryProblem* problem) {
  HANDLE folder = CreateFileW(path.c_str(), kFolderAccess | SYNCHRONIZE | FILE_READ_ATTRIBUTES,
                              kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (folder == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    *problem = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                   ? EntryProblem::Missing
                   : EntryProblem::Failed;
    return nullptr;
  }
  OwnedHandle held(folder);
  *problem = kindOf(folder, true);
  if (*problem != EntryProblem::None) return nullptr;
  return held;
}

}  // namespace

bool HeldFolder::isPlainName(const std::wstring& name) {
  if (name.empty() || name.size() > 255 || name == L"." || name == L"..") return false;
  for (const wchar_t c : name) {
    if (c == L'\\' || c == L'/' || c == L':' || c < 32) return false;
  }
  return true;
}

std::unique_ptr<HeldFolder> HeldFolder::open(const std::wstring& givenPath, bool create,
                                             std::wstring* problem) {
  std::wstring path = givenPath;
  while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
  EntryProblem found = EntryProblem::None;
  OwnedHandle folder = openFolderItself(path, &found);
  if (!folder && found == EntryProblem::Missing && create) {
    const size_t cut = path.find_last_of(L"\\/");
    const std::wstring name = cut == std::wstring::npos ? std::wstring() : path.substr(cut + 1);
    if (!isPlainName(name)) {
      if (problem) *problem = describe(EntryProblem::BadName, path);
      return nullptr;
    }
    const std::wstring parentPath = path.substr(0, cut);
    EntryProblem parentFound = EntryProblem::None;
    OwnedHandle parent = openFolderItself(parentPath, &parentFound);
    if (!parent) {
      if (problem) *problem = describe(parentFound, parentPath);
      return nullptr;
    }
    HANDLE made = nullptr;
    const NTSTATUS status =
        openRelative(parent.get(), name, kFolderAccess, FILE_OPEN_IF, FILE_DIRECTORY_FILE, &made);
    if (!NT_SUCCESS(status)) {
      found = problemOf(status);
      SetLastError(RtlNtStatusToDosError(status));
    } else {
      folder.reset(made);
      found = kindOf(made, true);
      if (found != EntryProblem::None) folder.reset();
    }
  }
  if (!folder) {
    if (problem) *problem = describe(found, path);
    return nullptr;
  }
  return std::unique_ptr<HeldFolder>(new HeldFolder(std::move(folder)));
}

OwnedHandle HeldFolder::openFile(const std::wstring& name, ACCESS_MASK access,
                                 EntryProblem* problem) const {
  EntryProblem ignored;
  if (!problem) problem = &ignored;
  if (!isPlainName(name)) {
    *problem = EntryProblem::BadName;
    return nullptr;
  }
  HANDLE opened = nullptr;
  const NTSTATUS status =
      openRelative(m_folder.get(), name, access | DELETE, FILE_OPEN, 0, &opened);
  if (!NT_SUCCESS(status)) {
    *problem = problemOf(status);
    return nullptr;
  }
  OwnedHandle file(opened);
  *problem = kindOf(opened, false);
  if (*problem != EntryProblem::None) return nullptr;
  return file;
}

OwnedHandle HeldFolder::createFile(const std::wstring& name, EntryProblem* problem) const {
  EntryProblem ignored;
  if (!problem) problem = &ignored;
  if (!isPlainName(name)) {
    *problem = EntryProblem::BadName;
    return nullptr;
  }
  HANDLE made = nullptr;
  const NTSTATUS status = openRelative(m_folder.get(), name, GENERIC_WRITE | DELETE, FILE_CREATE,
                                       FILE_NON_DIRECTORY_FILE, &made);
  if (!NT_SUCCESS(status)) {
    *problem = problemOf(status);
    return nullptr;
  }
  *problem = EntryProblem::None;
  return OwnedHandle(made);
}

EntryProblem HeldFolder::renameFile(HANDLE file, const std::wstring& name, bool replace) const {
  if (!isPlainName(name)) return EntryProblem::BadName;
  if (replace) {
    // Only a plain file is replaced: a link, a junction or a folder there
    // stays, and the rename fails.
    // Closed before the rename: Windows refuses to replace a file that is
    // open, even with delete sharing.
    EntryProblem there = EntryProblem::None;
    if (!openFile(name, FILE_READ_ATTRIBUTES, &there) && there != EntryProblem::Missing)
      return there;
  }
  const DWORD nameBytes = DWORD(name.size() * sizeof(wchar_t));
  std::vector<BYTE> buffer(sizeof(FILE_RENAME_INFO) + nameBytes);
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = replace ? TRUE : FALSE;
  rename->RootDirectory = m_folder.get();
  rename->FileNameLength = nameBytes;
  std::copy(name.begin(), name.end(), rename->FileName);
  // What SetFileInformationByHandle(FileRenameInfo) hands the system, given
  // to it directly: wine's kernel32 reads the name as a path of the current
  // folder and loses RootDirectory.
  IO_STATUS_BLOCK io{};
  const NTSTATUS status =
      NtSetInformationFile(file, &io, rename, ULONG(buffer.size()), FileRenameInformation);
  if (NT_SUCCESS(status)) return EntryProblem::None;
  return status == kNameCollision ? EntryProblem::Exists : problemOf(status);
}

EntryProblem HeldFolder::removeFile(HANDLE file) {
  FILE_DISPOSITION_INFO disposition{TRUE};
  return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition)
             ? EntryProblem::None
             : EntryProblem::Failed;
}

bool HeldFolder::isFolder(const std::wstring& path) const {
  HANDLE other = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (other == INVALID_HANDLE_VALUE) return false;
  OwnedHandle closer(other);
  BY_HANDLE_FILE_INFORMATION mine{};
  BY_HANDLE_FILE_INFORMATION theirs{};
  return GetFileInformationByHandle(m_folder.get(), &mine) &&
         GetFileInformationByHandle(other, &theirs) &&
         mine.dwVolumeSerialNumber == theirs.dwVolumeSerialNumber &&
         mine.nFileIndexHigh == theirs.nFileIndexHigh && mine.nFileIndexLow == theirs.nFileIndexLow;
}

bool HeldFolder::contains(const std::wstring& name) const {
  if (!isPlainName(name)) return false;
  HANDLE opened = nullptr;
  const NTSTATUS status =
      openRelative(m_folder.get(), name, FILE_READ_ATTRIBUTES, FILE_OPEN, 0, &opened);
  if (NT_SUCCESS(status)) {
    CloseHandle(opened);
    return true;
  }
  return problemOf(status) != EntryProblem::Missing;
}

}  // namespace tarvolo::win32
