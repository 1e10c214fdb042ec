/*
 * Maps a fixed set of Windows tool names to full paths in the system folder, comparing in lower
 * case, and passes other names through.
 */
#include "platform/windows/child_process.h"

#include <algorithm>
#include <cwctype>

namespace tarvolo::win32 {

std::wstring systemProgramPath(const std::wstring& program) {
  std::wstring name = program;
  std::transform(name.begin(), name.end(), name.begin(),
                 [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
  static const wchar_t* const kTools[] = {L"sc.exe",    L"taskkill.exe", L"ipconfig.exe",
                                          L"where.exe", L"fltmc.exe",    L"powershell.exe"};
  if (std::none_of(std::begin(kTools), std::end(kTools),
                   [&name](const wchar_t* tool) { return name == tool; }))
    return program;
  wchar_t folder[MAX_PATH] = {};
  const UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
  // On a short buffer the call returns the size it needs, so a length of MAX_PATH or more means no
  // usable path.
  if (length == 0 || length >= MAX_PATH) return program;
  std::wstring path(folder, length);
  // PowerShell lives in a subfolder, unlike the other tools.
  if (name == L"powershell.exe") path += L"\\WindowsPowerShell\\v1.0";
  return path + L"\\" + name;
}

}  // namespace tarvolo::win32
