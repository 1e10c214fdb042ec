/*
 * Finds a console for the program's output, preferring the parent's and making one only under a
 * debugger.
 */
#include "platform/windows/host_console.h"

#include <windows.h>

#include <cstdio>
#include <iostream>

namespace tarvolo::win32 {

bool attachHostConsole() {
  if (::AttachConsole(ATTACH_PARENT_PROCESS)) return true;
  if (!::IsDebuggerPresent() || !::AllocConsole()) return false;
  FILE* stream = nullptr;
  const bool out = ::freopen_s(&stream, "CONOUT$", "w", stdout) == 0;
  const bool err = ::freopen_s(&stream, "CONOUT$", "w", stderr) == 0;
  // Keeps the C++ streams in step with the reopened C ones.
  std::ios_base::sync_with_stdio();
  return out && err;
}

}  // namespace tarvolo::win32
