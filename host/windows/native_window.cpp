/*
 * Gives the window its fixed frame in two steps, Qt's flags first and the native style after,
 * because setting flags makes Qt write the style anew. From then on the event filter guards that
 * style and renews the title bar when the theme changes.
 */
#include "windows/native_window.h"

#include <QWindow>

#include "platform/windows/window_look.h"

namespace tarvolo::host {

NativeWindowLook::NativeWindowLook(QWindow& window) : m_window(window) {
  m_window.setFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                    Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                    Qt::MSWindowsFixedSizeDialogHint);
  const HWND handle = reinterpret_cast<HWND>(m_window.winId());
  // Starts from the style Qt has just set. Windows caches frame data, so the new style takes
  // effect only with the SWP_FRAMECHANGED call below.
  const DWORD style = win32::fixedFrameStyle(DWORD(::GetWindowLongPtrW(handle, GWL_STYLE)));
  ::SetWindowLongPtrW(handle, GWL_STYLE, LONG_PTR(style));
  ::SetWindowPos(handle, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  win32::applyTitleBarTheme(handle);
}

bool NativeWindowLook::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  if (eventType != "windows_generic_MSG") return false;
  const MSG* msg = static_cast<const MSG*>(message);
  // An application-wide filter also receives messages meant for other windows.
  if (msg->hwnd != reinterpret_cast<HWND>(m_window.winId())) return false;
  // Qt sets the style again whenever the window's flags change: the frame
  // stays fixed all the same.
  if (win32::keepFixedFrame(msg->message, msg->wParam, msg->lParam)) return false;
  // WM_SETTINGCHANGE can arrive with a null lParam, so that is checked before it is read as a
  // string.
  const bool themeChanged =
      msg->message == WM_DWMCOLORIZATIONCOLORCHANGED ||
      (msg->message == WM_SETTINGCHANGE && msg->lParam &&
       ::lstrcmpW(reinterpret_cast<LPCWSTR>(msg->lParam), L"ImmersiveColorSet") == 0);
  if (themeChanged) win32::applyTitleBarTheme(msg->hwnd);
  return false;  // Qt handles the message as well
}

}  // namespace tarvolo::host
