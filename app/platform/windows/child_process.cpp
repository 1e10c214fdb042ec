#include "platform/windows/child_process.h"

#include <algorithm>
#include <cstdlib>
#include <cwchar>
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

namespace tarvolo::win32 {
namespace {

std::wstring systemFolder() {
  wchar_t folder[MAX_PATH] = {};
  const UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  return std::wstring(folder, length);
}

std::wstring windowsFolder() {
  wchar_t folder[MAX_PATH] = {};
  const UINT length = ::GetSystemWindowsDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  return std::wstring(folder, length);
}

bool startsWithNoCase(std::wstring_view text, std::wstring_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::towupper(text[i]) != std::towupper(prefix[i])) return false;
  return true;
}

}  // namespace

std::wstring systemModuleFolder() {
  const std::wstring system = systemFolder();
  if (system.empty()) return {};
  return system + L"\\WindowsPowerShell\\v1.0\\Modules";
}

std::vector<EnvironmentEntry> childEnvironment(const std::wstring& temporaryFolder) {
  const std::wstring system = systemFolder();
  const std::wstring windows = windowsFolder();
  if (system.empty() || windows.empty()) return {};
  std::vector<EnvironmentEntry> entries{
      {L"ComSpec", system + L"\\cmd.exe"},
      {L"PATH", system + L";" + windows + L";" + system + L"\\Wbem;" + system +
                    L"\\WindowsPowerShell\\v1.0"},
      {L"PSModulePath", systemModuleFolder()},
      {L"SystemRoot", windows},
      {L"windir", windows},
  };
  if (!temporaryFolder.empty()) {
    entries.push_back({L"TEMP", temporaryFolder});
    entries.push_back({L"TMP", temporaryFolder});
  }
  std::sort(entries.begin(), entries.end(),
            [](const EnvironmentEntry& a, const EnvironmentEntry& b) {
              return _wcsicmp(a.name.c_str(), b.name.c_str()) < 0;
            });
  return entries;
}

bool isQtVariable(std::wstring_view name) {
  for (const std::wstring_view prefix : {L"QT_", L"QSG_", L"QML_", L"QML2_"})
    if (startsWithNoCase(name, prefix)) return true;
  return false;
}

void clearQtVariables() {
  std::vector<std::wstring> names;
  if (wchar_t* block = ::GetEnvironmentStringsW()) {
    for (const wchar_t* entry = block; *entry; entry += std::wcslen(entry) + 1) {
      const std::wstring_view text(entry);
      // Names that begin with '=' are the drives' current folders.
      const size_t equals = text.find(L'=', 1);
      const std::wstring_view name = text.substr(0, equals);
      if (isQtVariable(name)) names.emplace_back(name);
    }
    ::FreeEnvironmentStringsW(block);
  }
  for (const std::wstring& name : names) {
    // Both the C runtime's copy (which Qt reads) and the process's own.
    ::_wputenv_s(name.c_str(), L"");
    ::SetEnvironmentVariableW(name.c_str(), nullptr);
  }
}

bool restrictDllSearch() {
  return ::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS) != FALSE;
}

}  // namespace tarvolo::win32
