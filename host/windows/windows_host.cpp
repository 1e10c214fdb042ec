// Windows: the console, the window's frame and theme, the failure box.
#include <QGuiApplication>
#include <cstdio>

#include "host_platform.h"
#include "platform/windows/failure_message.h"
#include "platform/windows/host_console.h"
#include "windows/native_window.h"

namespace tarvolo::host {
namespace {

class NativeLook final : public WindowLook {
 public:
  NativeLook(QGuiApplication& application, QWindow& window)
      : m_application(application), m_look(window) {
    m_application.installNativeEventFilter(&m_look);
  }
  ~NativeLook() override { m_application.removeNativeEventFilter(&m_look); }

 private:
  QGuiApplication& m_application;
  NativeWindowLook m_look;
};

}  // namespace

void prepareProcess() { win32::attachHostConsole(); }

void prepareEnvironment() {}

std::unique_ptr<WindowLook> applyWindowLook(QGuiApplication& application, QWindow& window) {
  return std::make_unique<NativeLook>(application, window);
}

void reportFatal(const QString& text) {
  std::fprintf(stderr, "%s\n", qPrintable(text));
  win32::showFailureMessage(text.toStdString());
}

}  // namespace tarvolo::host
