// Windows: the console, the window's frame and theme, the failure box.
#include <QCoreApplication>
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

void prepareProcess() {
  win32::attachHostConsole();
  // The program runs as administrator: no variable the user sets decides
  // which code Qt loads into it.
  for (const char* name : {"QT_PLUGIN_PATH", "QT_QPA_PLATFORM_PLUGIN_PATH", "QML_IMPORT_PATH",
                           "QML2_IMPORT_PATH", "QT_QPA_PLATFORMTHEME", "QT_QUICK_CONTROLS_CONF"})
    qunsetenv(name);
}

void prepareEnvironment() {
  // Plugins only from beside the program (its runtime, laid out by the
  // installer in the admin-only program folder).
  QCoreApplication::setLibraryPaths(
      {QCoreApplication::applicationDirPath() + QStringLiteral("/plugins")});
}

std::unique_ptr<WindowLook> applyWindowLook(QGuiApplication& application, QWindow& window) {
  return std::make_unique<NativeLook>(application, window);
}

void reportFatal(const QString& text) {
  std::fprintf(stderr, "%s\n", qPrintable(text));
  win32::showFailureMessage(text.toStdString());
}

}  // namespace tarvolo::host
