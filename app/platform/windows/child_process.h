#pragma once
// Console programs started from the window: each directly (no shell), and
// without a console window of its own, which would otherwise flash up
// every time one runs (the connection watch runs one every few seconds).
#include <windows.h>

namespace tarvolo::win32 {

inline constexpr DWORD kChildCreationFlags = CREATE_NO_WINDOW;

}  // namespace tarvolo::win32
