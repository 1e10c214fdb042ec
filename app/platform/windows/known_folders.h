#pragma once
// Where Windows keeps its own folders, from the known-folder API: never
// from environment variables, which any user can set for their programs
// (HKCU\Environment) and so for an elevated program of theirs too.
#include <string>

namespace tarvolo::win32 {

enum class KnownFolder {
  ProgramData,      // C:\ProgramData
  ProgramFiles,     // C:\Program Files (the 64-bit one)
  ProgramFilesX86,  // C:\Program Files (x86)
  System,           // C:\Windows\System32
  Windows,          // C:\Windows
  Desktop,          // the current user's Desktop (it may be redirected)
  Documents,        // the current user's Documents
  LocalAppData,     // the current user's local application data (it may be redirected)
};

// The folder's path without a separator at its end; empty when the system
// does not give it.
std::wstring knownFolderPath(KnownFolder folder);

// The same, but empty unless it names an existing folder.
std::wstring existingKnownFolder(KnownFolder folder);

// `path` when it names an existing folder (not a file), else empty.
std::wstring existingFolder(std::wstring path);

}  // namespace tarvolo::win32
