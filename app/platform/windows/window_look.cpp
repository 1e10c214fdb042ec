/*
 * Keeps a window's frame fixed, scales its rectangle for a monitor and matches its title bar to
 * the app theme. keepFixedFrame() applies fixedFrameStyle() to style changes as they come;
 * applyTitleBarTheme() acts on what appsUseLightTheme() reads.
 */
#include "platform/windows/window_look.h"

#include <dwmapi.h>

namespace tarvolo::win32 {
namespace {

// DWMWA_USE_IMMERSIVE_DARK_MODE, named in newer SDKs only.
constexpr DWORD kImmersiveDarkMode = 20;

int scaled(int value, UINT dpi) {
  // At 120 dpi 101 becomes 126.25, so 126; the cast cuts toward zero, so -5 becomes -6.
  return static_cast<int>(static_cast<double>(value) * static_cast<double>(dpi) / 96.0);
}

}  // namespace

DWORD fixedFrameStyle(DWORD requested) {
  return (requested & ~DWORD(WS_THICKFRAME | WS_MAXIMIZEBOX)) | kHostWindowStyle;
}

bool keepFixedFrame(UINT message, WPARAM which, LPARAM change) {
  // GWL_STYLE is negative and arrives in an unsigned WPARAM; the cast to int restores its sign for
  // the comparison.
  if (message != WM_STYLECHANGING || static_cast<int>(which) != GWL_STYLE || change == 0) {
    return false;
  }
  auto* style = reinterpret_cast<STYLESTRUCT*>(change);
  // The message comes before the style is applied, so what is written here is what the window
  // gets.
  style->styleNew = fixedFrameStyle(style->styleNew);
  return true;
}

WindowRect scaledWindowRect(WindowRect logical, UINT dpi) {
  if (dpi == 0) dpi = 96;
  return {scaled(logical.x, dpi), scaled(logical.y, dpi), scaled(logical.width, dpi),
          scaled(logical.height, dpi)};
}

std::optional<bool> appsUseLightTheme(HKEY root) {
  DWORD value = 0;
  DWORD size = sizeof value;
  if (::RegGetValueW(root, kThemeKey, kLightThemeValue, RRF_RT_REG_DWORD, nullptr, &value, &size) !=
      ERROR_SUCCESS)
    return std::nullopt;
  return value != 0;
}

std::optional<bool> applyTitleBarTheme(HWND window, HKEY root) {
  const std::optional<bool> light = appsUseLightTheme(root);
  if (!light) return std::nullopt;
  const BOOL dark = *light ? FALSE : TRUE;
  ::DwmSetWindowAttribute(window, kImmersiveDarkMode, &dark, sizeof dark);
  return !*light;
}

}  // namespace tarvolo::win32
