#pragma once
// Whether this process runs with administrator rights, asked of its own
// access token: no child process. Plain Win32.
#include <windows.h>

namespace tarvolo::win32 {

// True when the process token is elevated (TokenElevation); false when it is
// not or the token cannot be read.
bool processIsElevated();

}  // namespace tarvolo::win32
