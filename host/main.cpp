// The Tarvolo program: opens the one window, starts the application in it
// and runs the event loop until the window is destroyed.
#include <QFileInfo>
#include <QGuiApplication>
#include <QQuickStyle>
#include <QQuickView>
#include <QStandardPaths>
#include <QTimer>
#include <cstdio>

#include "application/app_main.h"
#include "desktop_url_launcher.h"
#include "development.h"
#include "first_frame_show.h"
#include "host_platform.h"
#include "platform/app_version.h"
#include "platform/coro/start_detached.h"
#include "platform/failure.h"
#include "platform/platform_facilities.h"
#include "platform/qt/qt_app_lifecycle.h"
#include "platform/qt/qt_clock.h"
#include "platform/qt/qt_process_runner.h"
#include "platform/qt/system_environment.h"
#include "program_view.h"
#include "quick_window_facility.h"
#include "screens/screen_resources.h"

using namespace tarvolo;

namespace {

// The settings file beside the executable; a file that cannot be read is
// ignored, with the reason on standard error.
Settings loadSettings() {
  QString problem;
  Settings settings = Settings::load(QCoreApplication::applicationDirPath(), &problem);
  if (!problem.isEmpty()) std::fprintf(stderr, "settings ignored: %s\n", qPrintable(problem));
  return settings;
}

}  // namespace

int main(int argc, char* argv[]) {
  // Before anything else loads a library or reads a variable.
  host::prepareProcess();
  // As administrator, only from a folder no one else can change: Qt loads
  // its plugins and the QML beside the program from there, from the
  // application object on.
  if (const std::optional<QString> refusal = host::installFolderRefusal()) {
    host::reportFatal(*refusal);
    return 1;
  }
  QGuiApplication::setApplicationName(QStringLiteral("Tarvolo"));
  QGuiApplication::setApplicationVersion(programVersion());
  // Qt is given the program's name alone: its own options (-platform,
  // -platformpluginpath, -plugin, -qmljsdebugger...) would let whoever
  // starts the elevated program choose the code it loads. The program
  // itself reads no arguments.
  int qtArgumentCount = argc > 0 ? 1 : 0;
  char* qtArguments[] = {argc > 0 ? argv[0] : nullptr, nullptr};
  QGuiApplication application(qtArgumentCount, qtArguments);
  host::prepareEnvironment();
  QQuickStyle::setStyle(QStringLiteral("Basic"));
  registerScreenFonts();
  QGuiApplication::setWindowIcon(programIcon());

  QQuickView view;
  host::setUpProgramView(view);
  host::DesktopUrlLauncher desktopUrls;
  host::Development development(view, desktopUrls);
  const auto look = host::applyWindowLook(application, view);

  QtClock clock;
  QtProcessRunner processes(clock);
  host::QuickWindowFacility window(view);
  QtAppLifecycle lifecycle;
  QObject::connect(&application, &QGuiApplication::applicationStateChanged, &lifecycle,
                   &QtAppLifecycle::applicationStateChanged);
  SystemEnvironment environment;
  const QString dataDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  PlatformChoices choices{dataDir};
  development.adjust(choices);
  PlatformFacilities platform = makePlatformFacilities(environment, choices);
  desktopUrls.use(platform.pages);
  development.adjust(platform);

  host::FirstFrame firstFrame;
  Application app(
      HostFacilities{clock,
                     processes,
                     window,
                     development.urls(),
                     lifecycle,
                     environment,
                     *platform.protectedFolders,
                     *platform.processHandles,
                     platform.secrets,
                     QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath(),
                     dataDir + QStringLiteral("/store.json"),
                     loadSettings(),
                     [](int code) { QCoreApplication::exit(code); },
                     platform.isElevated,
                     [&view, &firstFrame](HomePageState& state, ScreenActions& actions) {
                       host::startRootView(view, firstFrame, state, actions);
                     },
                     [&firstFrame]() -> QCoro::Task<void> { co_await firstFrame.wait(); },
                     platform.physicalNetwork,
                     platform.echoPinger,
                     platform.desktopShell,
                     platform.wakeNotices});
  if (!development.start(app)) return 1;

  // Started once the event loop runs, so that ending the process works from
  // every step.
  QTimer::singleShot(0, &application, [&app] {
    startDetached(app.start(), [](std::exception_ptr error) {
      host::reportFatal(failureText(error));
      QCoreApplication::exit(1);
    });
  });
  const int code = application.exec();
  app.screenStartup().dispose();
  // The screen goes before the state it shows.
  view.setSource(QUrl());
  return code;
}
