#pragma once

#include <QCoroTask>

namespace tarvolo {

// Told about events of the main window.
class WindowEventListener {
 public:
  virtual ~WindowEventListener() = default;
  // The user asked to close the window while close interception is on.
  virtual void onWindowClose() = 0;
};

// The operations the application asks of the host's main window. Every
// operation may fail (throw); callers decide whether a failure matters.
// Sizes are logical pixels.
class WindowFacility {
 public:
  virtual ~WindowFacility() = default;
  virtual QCoro::Task<void> ensureInitialized() = 0;
  virtual QCoro::Task<void> setSize(double width, double height) = 0;
  virtual QCoro::Task<void> setMinimumSize(double width, double height) = 0;
  virtual QCoro::Task<void> setMaximumSize(double width, double height) = 0;
  virtual QCoro::Task<void> center() = 0;
  virtual QCoro::Task<void> setResizable(bool resizable) = 0;
  virtual QCoro::Task<void> setMaximizable(bool maximizable) = 0;
  virtual void addListener(WindowEventListener* listener) = 0;
  virtual QCoro::Task<void> setPreventClose(bool prevent) = 0;
  // Destroys the window; the host then ends the process.
  virtual QCoro::Task<void> destroy() = 0;
};

}  // namespace tarvolo
