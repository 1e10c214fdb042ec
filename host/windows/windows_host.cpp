// Windows: the console, the window's frame and theme, the failure box.
#include <windows.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "application/install_folder.h"
#include "host_platform.h"
#include "platform/windows/child_process.h"
#include "platform/windows/failure_message.h"
#include "platform/windows/host_console.h"
#include "platform/windows/process_elevation.h"
#include "platform/windows/windows_protected_folders.h"
#include "windows/native_window.h"

namespace tarvolo::host {
namespace {

bool g_softwareRenderer = false;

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
  // Libraries loaded by name come from the system folder and the program's
  // own, never from the current folder or PATH.
  win32::restrictDllSearch();
  win32::attachHostConsole();
  // Qt Quick's own software renderer loads no code: a machine without a
  // Direct3D device (wine's, a bare virtual machine) may still ask for it.
  // Every other value of the variable is dropped with the rest.
  const wchar_t* backend = _wgetenv(L"QT_QUICK_BACKEND");
  g_softwareRenderer = backend && std::wstring_view(backend) == L"software";
  // The program runs as administrator: no variable the user sets decides
  // which code or settings Qt loads into it, whatever its name.
  win32::clearQtVariables();
}

std::optional<QString> installFolderRefusal() {
  std::wstring path(32768, L'\0');
  const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
  path.resize(length < path.size() ? length : 0);
  const WindowsProtectedFolders folders;
  return tarvolo::installFolderRefusal(win32::processIsElevated(), folders,
                                       QString::fromStdWString(path));
}

void prepareEnvironment() {
  if (g_softwareRenderer) QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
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
