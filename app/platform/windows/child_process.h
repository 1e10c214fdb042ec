#pragma once
// Console programs started from the window: each directly (no shell), and
// without a console window of its own, which would otherwise flash up
// every time one runs (the connection watch runs one every few seconds).
// Windows' own tools are started from the system folder by their full
// path, never found through PATH or the current folder, which the user
// controls and the program runs as administrator.
#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

namespace tarvolo::win32 {

inline constexpr DWORD kChildCreationFlags = CREATE_NO_WINDOW;

// The full path of one of Windows' own tools the program starts ("sc.exe",
// "powershell.exe", "taskkill.exe", "ipconfig.exe", "where.exe",
// "fltmc.exe"; any letter case) in the system folder; `program` unchanged
// for any other name.
std::wstring systemProgramPath(const std::wstring& program);

// The one environment every child gets, whatever the program's own holds:
// the user can set any variable for an elevated program of theirs
// (HKCU\Environment), and a child that reads one (PSModulePath, PATH,
// COR_PROFILER_PATH, ...) would load the user's code as administrator.
// Only these names, each derived from the system's own folders: SystemRoot
// and windir (the Windows folder), ComSpec (cmd.exe in the system folder),
// PATH (the system folder, the Windows folder, Wbem and Windows PowerShell's
// folder), TEMP and TMP (`temporaryFolder`: the admin folder) and
// PSModulePath (Windows PowerShell's own module folder). Empty when the
// system does not name its folders. Sorted by name, as Windows keeps an
// environment block.
struct EnvironmentEntry {
  std::wstring name;
  std::wstring value;
};
std::vector<EnvironmentEntry> childEnvironment(const std::wstring& temporaryFolder);

// Windows PowerShell's own module folder (in the system folder,
// WindowsPowerShell\v1.0\Modules); empty when the system folder is unknown.
std::wstring systemModuleFolder();

// Removes from this process's environment every variable that decides
// which code or settings Qt loads: every name that begins with QT_, QSG_,
// QML_ or QML2_ (any letter case). Before Qt starts.
void clearQtVariables();

// True for such a name.
bool isQtVariable(std::wstring_view name);

// Restricts this process's own DLL searches to the system folder, the
// program's folder and folders added on purpose: never the current folder
// or PATH. First thing in main. False when the system refuses.
bool restrictDllSearch();

}  // namespace tarvolo::win32
