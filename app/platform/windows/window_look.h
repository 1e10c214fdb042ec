#pragma once
// The host window's look on Windows: its styles, its size on a monitor of
// a given DPI, and the title bar that follows the user's light or dark
// theme.
#include <windows.h>

#include <optional>

namespace tarvolo::win32 {

// Caption, system menu and minimise box only: no maximise box and no sizing
// border, so the window keeps the size it is given.
inline constexpr DWORD kHostWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

// `requested` as a fixed frame allows it: without a sizing border and a
// maximise box, with the host's caption, system menu and minimise box.
DWORD fixedFrameStyle(DWORD requested);

// For the window's procedure (or a native event filter that sees its
// messages): narrows a coming change of the window's style (WM_STYLECHANGING
// of GWL_STYLE) to fixedFrameStyle, whoever asked for it, so the frame stays
// fixed when a toolkit sets the window's flags again. True when the message
// was such a change.
bool keepFixedFrame(UINT message, WPARAM which, LPARAM change);

struct WindowRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// Logical origin and size in pixels of a monitor of `dpi` (96 is 1:1),
// each truncated to whole pixels.
WindowRect scaledWindowRect(WindowRect logical, UINT dpi);

// The registry key and value of the user's app theme.
inline constexpr wchar_t kThemeKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
inline constexpr wchar_t kLightThemeValue[] = L"AppsUseLightTheme";

// "AppsUseLightTheme" of `root` (the current user's hive): true for light
// apps (any value but 0), false for dark, nothing when it cannot be read as
// a DWORD.
std::optional<bool> appsUseLightTheme(HKEY root = HKEY_CURRENT_USER);

// Sets the window's immersive dark mode through the desktop window manager
// from the theme value; leaves the title bar as it is when the value cannot
// be read. Gives the dark mode it set, if any.
std::optional<bool> applyTitleBarTheme(HWND window, HKEY root = HKEY_CURRENT_USER);

}  // namespace tarvolo::win32
