// A build with the window driver: the hooks, the recorded pages, the
// measurement switches and the driver itself.
#include <QtGlobal>
// The driver works the window from outside the process: never in a Windows
// release, whatever the generator or configuration; only a Windows build
// for tests (TARVOLO_WINDOWS_TEST_BUILD) carries it. The configure check
// says so first.
#if defined(Q_OS_WIN) && !defined(TARVOLO_WINDOWS_TEST_BUILD)
#error "The window driver cannot be built into a Windows release"
#endif
#include <QDir>
#include <cstdio>

#include "application/app_main.h"
#include "dev_hooks.h"
#include "development.h"
#include "recorded_desktop_shell.h"
#include "recorded_url_launcher.h"
#include "window_driver.h"

namespace tarvolo::host {

struct Development::Parts {
  Parts(QQuickView& view, UrlLauncher& desktopUrls) : view(view), urls(desktopUrls) {}
  QQuickView& view;
  RecordedUrlLauncher urls;
  std::shared_ptr<RecordedDesktopShell> shell;
  std::unique_ptr<WindowDriver> driver;
};

Development::Development(QQuickView& view, UrlLauncher& desktopUrls)
    : m_parts(std::make_unique<Parts>(view, desktopUrls)), m_desktopUrls(desktopUrls) {
  installDevelopmentHooks(view);
}

Development::~Development() = default;

UrlLauncher& Development::urls() { return m_parts->urls; }

void Development::adjust(PlatformChoices& choices) const {
  if (qEnvironmentVariable("TARVOLO_NETWORK_NOTICES") == QLatin1String("off"))
    choices.networkNotices = false;
}

void Development::adjust(PlatformFacilities& facilities) const {
  if (qEnvironmentVariable("TARVOLO_QUALITY_PROBES") == QLatin1String("off"))
    facilities.echoPinger.reset();
  // TARVOLO_DESKTOP_FOLDER: a test's folder stands in for the Desktop.
  m_parts->shell = std::make_shared<RecordedDesktopShell>(
      std::move(facilities.desktopShell), qEnvironmentVariable("TARVOLO_DESKTOP_FOLDER"));
  facilities.desktopShell = m_parts->shell;
}

bool Development::start(Application& app) {
  // Tests and the demo work the window from outside, on loopback only.
  if (!qEnvironmentVariableIsSet("TARVOLO_DRIVER_PORT")) return true;
  const QString setting = qEnvironmentVariable("TARVOLO_DRIVER_PORT");
  const std::optional<quint16> port = WindowDriver::parsePort(setting);
  if (!port) {
    std::fprintf(stderr, "driver: TARVOLO_DRIVER_PORT is not a port from 1 to 65535: %s\n",
                 qPrintable(setting));
    return false;
  }
  QString shots = qEnvironmentVariable("TARVOLO_DRIVER_SHOTS");
  if (shots.isEmpty()) shots = QStringLiteral(TARVOLO_SCREENSHOT_FOLDER);
  RecordedUrlLauncher& urls = m_parts->urls;
  std::shared_ptr<RecordedDesktopShell> shell = m_parts->shell;
  m_parts->driver = std::make_unique<WindowDriver>(
      m_parts->view, app.state(), QDir(shots).absolutePath(), [&urls] { return urls.pages(); },
      [shell] { return shell ? shell->revealed() : QStringList(); });
  return m_parts->driver->listen(*port);
}

}  // namespace tarvolo::host
