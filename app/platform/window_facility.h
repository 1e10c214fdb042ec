#pragma once

#include <QCoroTask>
#include <QSizeF>
#include <optional>

namespace tarvolo {

// Told about events of the main window.
class WindowEventListener {
 public:
  virtual ~WindowEventListener() = default;
  // The user asked to close the window while close interception is on; the
  // window stays open until destroy(). Called on the event loop; must not
  // throw.
  virtual void onWindowClose() = 0;
};

// The operations the application asks of the host's main window. Every
// awaitable operation may fail (throws Failure with the platform's text);
// callers decide whether a failure matters. Each completes once the window
// has taken the change, without waiting for a redraw. Sizes are logical
// pixels.
class WindowFacility {
 public:
  virtual ~WindowFacility() = default;
  // Makes the window ready for the operations below; harmless when repeated.
  virtual QCoro::Task<void> ensureInitialized() = 0;
  // The primary screen's working area (the screen less the taskbar), asked
  // of the platform at once; nothing when it cannot tell.
  virtual std::optional<QSizeF> workArea() const = 0;
  virtual QCoro::Task<void> setSize(double width, double height) = 0;
  virtual QCoro::Task<void> setMinimumSize(double width, double height) = 0;
  virtual QCoro::Task<void> setMaximumSize(double width, double height) = 0;
  // Centres the window on the screen it is on.
  virtual QCoro::Task<void> center() = 0;
  virtual QCoro::Task<void> setResizable(bool resizable) = 0;
  virtual QCoro::Task<void> setMaximizable(bool maximizable) = 0;
  // Tells `listener` (not owned; it must outlive the window) about the
  // window's events. Never throws.
  virtual void addListener(WindowEventListener* listener) = 0;
  // With `prevent` true a close request of the user only reaches the
  // listeners; with false the window closes as usual.
  virtual QCoro::Task<void> setPreventClose(bool prevent) = 0;
  // Destroys the window, whether or not closing is prevented; the host then
  // ends the process.
  virtual QCoro::Task<void> destroy() = 0;
};

}  // namespace tarvolo
