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
};

// The folder's path without a separator at its end; empty when the system
// does not give it.
std::wstring knownFolderPath(KnownFolder folder);

}  // namespace tarvolo::win32
