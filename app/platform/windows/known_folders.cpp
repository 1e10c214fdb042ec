#include "platform/windows/known_folders.h"

#include <windows.h>
//
#include <knownfolders.h>
#include <shlobj.h>

namespace tarvolo::win32 {

std::wstring knownFolderPath(KnownFolder folder) {
  const KNOWNFOLDERID* id = nullptr;
  switch (folder) {
    case KnownFolder::ProgramData:
      id = &FOLDERID_ProgramData;
      break;
    case KnownFolder::ProgramFiles:
      id = &FOLDERID_ProgramFilesX64;
      break;
    case KnownFolder::ProgramFilesX86:
      id = &FOLDERID_ProgramFilesX86;
      break;
    case KnownFolder::System:
      id = &FOLDERID_System;
      break;
    case KnownFolder::Windows:
      id = &FOLDERID_Windows;
      break;
    case KnownFolder::Desktop:
      id = &FOLDERID_Desktop;
      break;
    case KnownFolder::Documents:
      id = &FOLDERID_Documents;
      break;
    case KnownFolder::LocalAppData:
      id = &FOLDERID_LocalAppData;
      break;
  }
  PWSTR path = nullptr;
  std::wstring result;
  if (id && SUCCEEDED(::SHGetKnownFolderPath(*id, KF_FLAG_DONT_VERIFY, nullptr, &path)) && path)
    result = path;
  ::CoTaskMemFree(path);
  while (!result.empty() && (result.back() == L'\\' || result.back() == L'/')) result.pop_back();
  return result;
}

std::wstring existingKnownFolder(KnownFolder folder) {
  return existingFolder(knownFolderPath(folder));
}

std::wstring existingFolder(std::wstring path) {
  if (path.empty()) return path;
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return {};
  return path;
}

}  // namespace tarvolo::win32
