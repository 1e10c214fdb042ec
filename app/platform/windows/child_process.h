#pragma once
// Console programs started from the window: each directly (no shell), and
// without a console window of its own, which would otherwise flash up
// every time one runs (the connection watch runs one every few seconds).
// Windows' own tools are started from the system folder by their full
// path, never found through PATH or the current folder, which the user
// controls and the program runs as administrator.
#include <windows.h>

#include <string>

namespace tarvolo::win32 {

inline constexpr DWORD kChildCreationFlags = CREATE_NO_WINDOW;

// The full path of one of Windows' own tools the program starts ("sc.exe",
// "powershell.exe", "taskkill.exe", "ipconfig.exe", "where.exe",
// "fltmc.exe"; any letter case) in the system folder; `program` unchanged
// for any other name.
std::wstring systemProgramPath(const std::wstring& program);

}  // namespace tarvolo::win32
