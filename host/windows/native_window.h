#pragma once
// The window's frame on Windows: caption, system menu and minimise box only
// (no maximise box, no sizing border), and a title bar that follows the
// user's light or dark app theme, again whenever that changes.
#include <QAbstractNativeEventFilter>

class QWindow;

namespace tarvolo::host {

class NativeWindowLook final : public QAbstractNativeEventFilter {
 public:
  // Applies the look to the window (made native now) and watches for theme
  // changes; install it on the application as a native event filter.
  explicit NativeWindowLook(QWindow& window);
  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

 private:
  QWindow& m_window;
};

}  // namespace tarvolo::host
