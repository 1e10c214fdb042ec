/*
 * Converts UTF-8 text to UTF-16 and shows it in a blocking error box.
 */
#include "platform/windows/failure_message.h"

#include <string>

namespace tarvolo::win32 {

void showFailureMessage(std::string_view utf8Text) {
  std::wstring text;
  // The first call only measures. The length is passed explicitly, so no terminator is counted.
  const int units =
      ::MultiByteToWideChar(CP_UTF8, 0, utf8Text.data(), int(utf8Text.size()), nullptr, 0);
  if (units > 0) {
    text.resize(size_t(units));
    ::MultiByteToWideChar(CP_UTF8, 0, utf8Text.data(), int(utf8Text.size()), text.data(), units);
  }
  ::MessageBoxW(nullptr, text.c_str(), kFailureTitle,
                MB_OK | MB_ICONERROR | MB_SETFOREGROUND | MB_TASKMODAL);
}

}  // namespace tarvolo::win32
