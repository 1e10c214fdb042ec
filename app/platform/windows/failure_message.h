#pragma once
// A failure that ends the program before its window shows, told to the
// user: a program with a window has no console to write to. Plain Win32.
#include <windows.h>

#include <string_view>

namespace tarvolo::win32 {

// The title of the message box.
inline constexpr wchar_t kFailureTitle[] = L"Tarvolo";

// Shows `utf8Text` in a message box with an error icon and an OK button, in
// front of other windows, and returns once the user has closed it.
void showFailureMessage(std::string_view utf8Text);

}  // namespace tarvolo::win32
