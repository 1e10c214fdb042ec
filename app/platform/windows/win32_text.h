#pragma once
// Text at the edges of a Windows process: its command line (UTF-16) and the
// output of the console programs it starts (bytes in the OEM code page).
// Plain Win32, no Qt.
#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

namespace tarvolo::win32 {

// The most UTF-16 units of one argument that are read.
inline constexpr size_t kMaxArgumentUnits = 32767;

// UTF-16 to UTF-8, reading at most `maxUnits` units (up to a terminating
// zero); text that is not valid UTF-16 (a lone surrogate) gives "".
std::string utf16ToUtf8(std::wstring_view text, size_t maxUnits = kMaxArgumentUnits);

// The arguments of a command line as Windows splits it, without the first
// (the program), each in UTF-8; an argument that cannot be converted is "".
std::vector<std::string> commandLineArguments(const wchar_t* commandLine);

// Output of a console program, read in `codePage` (the OEM code page, which
// console programs write in, not the ANSI one), as UTF-8.
std::string consoleOutputToUtf8(std::string_view bytes, UINT codePage = CP_OEMCP);

}  // namespace tarvolo::win32
