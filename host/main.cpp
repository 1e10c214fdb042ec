// The Tarvolo program: opens the one window, starts the application in it
// and runs the event loop until the window is destroyed.
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickView>
#include <QStandardPaths>
#include <QTimer>
#include <cstdio>
#ifndef Q_OS_WIN
#include <unistd.h>
#endif

#include "desktop_url_launcher.h"
#include "first_frame_show.h"
#include "main/app_main.h"
#include "platform/app_version.h"
#include "platform/failure.h"
#include "platform/qt/qt_app_lifecycle.h"
#include "platform/qt/qt_clock.h"
#include "platform/qt/qt_process_runner.h"
#include "platform/qt/system_environment.h"
#ifdef Q_OS_WIN
#include "platform/qt/dpapi_secret_protector.h"
#include "platform/qt/icmp_helper_pinger.h"
#include "platform/qt/ip_helper_physical_network.h"
#include "platform/qt/windows_protected_folders.h"
#include "platform/windows/failure_message.h"
#include "platform/windows/host_console.h"
#include "platform/windows/process_elevation.h"
#include "windows/native_window.h"
#else
#include "linux_stand_ins.h"
#include "platform/qt/netlink_physical_network.h"
#include "platform/qt/posix_protected_folders.h"
#include "platform/qt/socket_echo_pinger.h"
#include "platform/qt/sodium_secret_protector.h"
#endif
#include "platform/coro/start_detached.h"
#include "quick_window_facility.h"
#ifdef TARVOLO_DRIVER
#include "dev_hooks.h"
#include "recorded_url_launcher.h"
#include "window_driver.h"
#endif
#include "screens/screen_resources.h"

using namespace tarvolo;

int main(int argc, char* argv[]) {
  QGuiApplication::setApplicationName(QStringLiteral("Tarvolo"));
  QGuiApplication::setApplicationVersion(programVersion());
#ifdef Q_OS_WIN
  win32::attachHostConsole();  // output reaches the console the program was started from
#endif
  QGuiApplication application(argc, argv);  // the application reads no arguments
#ifndef Q_OS_WIN
  host::prepareLinuxStandIns();
#endif
  QQuickStyle::setStyle(QStringLiteral("Basic"));
  registerScreenFonts();
  QGuiApplication::setWindowIcon(programIcon());

  QQuickView view;
  view.setTitle(QStringLiteral("Tarvolo"));
  view.setColor(QColor(0x07, 0x0B, 0x14));
  view.setResizeMode(QQuickView::SizeRootObjectToView);
  view.setPosition(10, 10);
  view.resize(440, 860);
  view.engine()->addImportPath(QStringLiteral("qrc:/"));
  QObject::connect(view.engine(), &QQmlEngine::quit, &application, &QCoreApplication::quit);
#ifdef TARVOLO_DRIVER
  host::installDevelopmentHooks(view);
#endif

  QtClock clock;
  QtProcessRunner processes(clock);
  host::QuickWindowFacility window(view);
  host::DesktopUrlLauncher desktopUrls;
#ifdef TARVOLO_DRIVER
  host::RecordedUrlLauncher urls(desktopUrls);
#else
  host::DesktopUrlLauncher& urls = desktopUrls;
#endif
  QtAppLifecycle lifecycle;
  QObject::connect(&application, &QGuiApplication::applicationStateChanged, &lifecycle,
                   &QtAppLifecycle::applicationStateChanged);
  SystemEnvironment environment;
  const QString dataDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
#ifdef Q_OS_WIN
  WindowsProtectedFolders protectedFolders(environment);
  auto secrets = std::make_shared<DpapiSecretProtector>();
  host::NativeWindowLook look(view);
  application.installNativeEventFilter(&look);
#else
  PosixProtectedFolders protectedFolders(environment);
  auto secrets = std::make_shared<SodiumSecretProtector>(dataDir + QStringLiteral("/secret.key"));
#endif
  QString settingsProblem;
  Settings settings = Settings::load(QCoreApplication::applicationDirPath(), &settingsProblem);
  if (!settingsProblem.isEmpty()) {
    std::fprintf(stderr, "settings ignored: %s\n", qPrintable(settingsProblem));
  }

  host::FirstFrame firstFrame;
  HostFacilities facilities{clock,
                            processes,
                            window,
                            urls,
                            lifecycle,
                            environment,
                            protectedFolders,
                            secrets,
                            QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath(),
                            dataDir + QStringLiteral("/store.json"),
                            settings,
                            [](int code) { QCoreApplication::exit(code); },
                            [] {
#ifdef Q_OS_WIN
                              return win32::processIsElevated();
#else
                              return ::geteuid() == 0;  // the twin of an elevated token
#endif
                            },
                            [&view, &firstFrame](HomePageState& state) {
                              view.setInitialProperties({{QStringLiteral("home"),
                                                          QVariant::fromValue<QObject*>(&state)}});
                              view.setSource(rootViewSource());
                              if (view.status() != QQuickView::Ready) {
                                for (const auto& error : view.errors())
                                  std::fprintf(stderr, "%s\n", qPrintable(error.toString()));
                                QCoreApplication::exit(1);
                                return;
                              }
                              state.attach();
                              host::showAtFirstFrame(view, &firstFrame);
                            },
                            [&firstFrame]() -> QCoro::Task<void> { co_await firstFrame.wait(); },
#ifdef Q_OS_WIN
                            std::make_shared<IpHelperPhysicalNetwork>()};
#else
                            std::make_shared<NetlinkPhysicalNetwork>(
                                host::linuxResolverFile(),
#ifdef TARVOLO_DRIVER
                                // Measurements of the watch period alone.
                                qEnvironmentVariable("TARVOLO_NETWORK_NOTICES") !=
                                    QLatin1String("off")
#else
                                true
#endif
                                    )};
#endif
#ifdef Q_OS_WIN
  facilities.echoPinger = std::make_shared<IcmpHelperPinger>();
#else
  facilities.echoPinger = std::make_shared<SocketEchoPinger>();
#endif
#ifdef TARVOLO_DRIVER
  // Measurements of the program without its quality readout.
  if (qEnvironmentVariable("TARVOLO_QUALITY_PROBES") == QLatin1String("off"))
    facilities.echoPinger.reset();
#endif
  Application app(std::move(facilities));
#ifdef TARVOLO_DRIVER
  // Tests and the demo work the window from outside, on loopback only.
  std::unique_ptr<host::WindowDriver> driver;
  if (qEnvironmentVariableIsSet("TARVOLO_DRIVER_PORT")) {
    const QString setting = qEnvironmentVariable("TARVOLO_DRIVER_PORT");
    const std::optional<quint16> port = host::WindowDriver::parsePort(setting);
    if (!port) {
      std::fprintf(stderr, "driver: TARVOLO_DRIVER_PORT is not a port from 1 to 65535: %s\n",
                   qPrintable(setting));
      return 1;
    }
    QString shots = qEnvironmentVariable("TARVOLO_DRIVER_SHOTS");
    if (shots.isEmpty()) shots = QStringLiteral(TARVOLO_SCREENSHOT_FOLDER);
    driver = std::make_unique<host::WindowDriver>(view, app.state(), QDir(shots).absolutePath(),
                                                  [&urls] { return urls.pages(); });
    if (!driver->listen(*port)) return 1;
  }
#endif

  // Started once the event loop runs, so that ending the process works from
  // every step.
  QTimer::singleShot(0, &application, [&app] {
    startDetached(app.main(), [](std::exception_ptr error) {
      const QString text = failureText(error);
      std::fprintf(stderr, "%s\n", qPrintable(text));
#ifdef Q_OS_WIN
      // A program with a window has no console the user sees.
      win32::showFailureMessage(text.toStdString());
#endif
      QCoreApplication::exit(1);
    });
  });
  const int code = application.exec();
  app.screenStartup().dispose();
  // The screen goes before the state it shows.
  view.setSource(QUrl());
  return code;
}
