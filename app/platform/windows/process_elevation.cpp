/*
 * Opens the process's own token for query only, reads its elevation flag and closes the token
 * before judging the result, so a failed read leaks no handle.
 */
#include "platform/windows/process_elevation.h"

namespace tarvolo::win32 {

bool processIsElevated() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  const bool read =
      ::GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) != 0;
  ::CloseHandle(token);
  return read && elevation.TokenIsElevated != 0;
}

}  // namespace tarvolo::win32
