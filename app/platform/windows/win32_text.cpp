/*
 * Converts between UTF-16, UTF-8 and console code pages. The other two functions finish in
 * utf16ToUtf8(), so its handling of zeros and invalid text holds for them too.
 */
#include "platform/windows/win32_text.h"

#include <shellapi.h>

namespace tarvolo::win32 {

std::string utf16ToUtf8(std::wstring_view text, size_t maxUnits) {
  size_t units = 0;
  while (units < text.size() && units < maxUnits && text[units] != L'\0') ++units;
  if (units == 0) return {};
  const int length = static_cast<int>(units);
  // The first call only measures: one unit L"é" needs 2 bytes. The flag makes a lone surrogate
  // fail here instead of turning into a replacement character.
  const int size = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), length,
                                         nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string out(static_cast<size_t>(size), '\0');
  if (::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), length, out.data(), size,
                            nullptr, nullptr) != size)
    return {};
  return out;
}

std::vector<std::string> commandLineArguments(const wchar_t* commandLine) {
  std::vector<std::string> arguments;
  if (!commandLine) return arguments;
  int count = 0;
  LPWSTR* parts = ::CommandLineToArgvW(commandLine, &count);
  if (!parts) return arguments;
  // An argument that fails to convert still takes its place as "", so the positions of the others
  // hold.
  for (int i = 1; i < count; ++i) arguments.push_back(utf16ToUtf8(parts[i]));
  ::LocalFree(parts);
  return arguments;
}

std::string consoleOutputToUtf8(std::string_view bytes, UINT codePage) {
  if (bytes.empty()) return {};
  const int length = static_cast<int>(bytes.size());
  const int units = ::MultiByteToWideChar(codePage, 0, bytes.data(), length, nullptr, 0);
  if (units <= 0) return {};
  std::wstring wide(static_cast<size_t>(units), L'\0');
  ::MultiByteToWideChar(codePage, 0, bytes.data(), length, wide.data(), units);
  // The explicit limit matters: the default of 32767 units would cut longer output.
  return utf16ToUtf8(wide, wide.size());
}

}  // namespace tarvolo::win32
