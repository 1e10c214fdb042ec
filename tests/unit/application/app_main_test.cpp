#include "application/app_main.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "account_situation.h"
#include "connection/connection_status.h"
#include "failure_text.h"
#include "fake_environment.h"
#include "fake_process_handles.h"
#include "fake_process_runner.h"
#include "fake_protected_folders.h"
#include "fake_window_facility.h"
#include "platform/failure.h"
#include "platform/qt/qt_app_lifecycle.h"
#include "task_runner.h"
#include "test_store.h"
#include "virtual_clock.h"

namespace tarvolo::testing {
namespace {

using F = FakeProcessRunner;

class NoBrowser final : public UrlLauncher {
 public:
  QCoro::Task<bool> open(QUrl) override { co_return false; }
};

// A panel address on loopback where nothing listens: the start-up's metadata
// request fails at once and never leaves the machine.
Settings loopbackPanel() {
  Settings settings;
  settings.panelBaseUrl = QStringLiteral("https://127.0.0.1:9");
  return settings;
}

class StartUp : public ::testing::Test {
 protected:
  std::unique_ptr<Application> makeApplication(FakeProcessRunner::Script script) {
    m_processes = std::make_unique<FakeProcessRunner>(m_clock, std::move(script));
    return std::make_unique<Application>(HostFacilities{
        m_clock, *m_processes, window, m_browser, m_lifecycle, m_environment, m_folders,
        m_processHandles, testProtector(m_dir), QStringLiteral("C:\\Tarvolo\\Tarvolo.exe"),
        testStorePath(m_dir), loopbackPanel(), [this](int code) { exitCodes.push_back(code); },
        [this] { return elevated; },
        [this](HomePageState& state, ScreenActions& given) {
          window.operations << QStringLiteral("root view");
          actions = &given;
          if (attachOnRootView) state.attach();
        },
        // The first frame comes a little after the root view.
        [this]() -> QCoro::Task<void> { co_await m_clock.sleep(kFirstFrameAfter); }});
  }
  QStringList programsRun() const {
    QStringList programs;
    for (const auto& request : m_processes->requests) programs << request.program;
    return programs;
  }

  static constexpr Milliseconds kFirstFrameAfter{500};
  FakeWindowFacility window;
  std::vector<int> exitCodes;
  bool attachOnRootView = false;
  ScreenActions* actions = nullptr;  // as the root view was given them
  bool elevated = true;

 protected:
  QTemporaryDir m_dir;
  VirtualClock m_clock;

 private:
  NoBrowser m_browser;
  QtAppLifecycle m_lifecycle;
  FakeEnvironment m_environment;
  FakeProtectedFolders m_folders;
  FakeProcessHandles m_processHandles;
  std::unique_ptr<FakeProcessRunner> m_processes;
};

std::optional<ProcessResult> anyProgramWorks(const ProcessRequest&) { return F::exited(0); }

TEST_F(StartUp, RunsItsStepsInOrderWithoutAChildProcessAndStartsTheRootViewLast) {
  window.area = QSizeF(1366, 728);
  auto app = makeApplication(anyProgramWorks);
  runTask(app->start());
  EXPECT_EQ(programsRun(), QStringList()) << "the rights and the work area are asked directly";
  EXPECT_EQ(window.operations,
            QStringList({"init", "size 440x704", "min 440x704", "max 440x704", "center", "listener",
                         "prevent-close on", "resizable off", "maximizable off", "root view"}));
  EXPECT_TRUE(exitCodes.empty());
}

TEST_F(StartUp, RefusedElevationEndsStartUpBeforeAnyWindowWork) {
  elevated = false;
  auto app = makeApplication([](const ProcessRequest&) { return F::exited(1); });
  EXPECT_EQ(failureOf([&] { runTask(app->start()); }),
            QStringLiteral("Tarvolo must run as Administrator."));
  EXPECT_EQ(programsRun(), QStringList({"powershell.exe"}));
  EXPECT_TRUE(window.operations.isEmpty());
  EXPECT_TRUE(exitCodes.empty());
}

TEST_F(StartUp, ElevatedRelaunchEndsThisProcessWithCodeZero) {
  elevated = false;
  auto app = makeApplication(anyProgramWorks);
  runTask(app->start());
  EXPECT_EQ(exitCodes, std::vector<int>{0});
  EXPECT_TRUE(window.operations.isEmpty());
}

TEST_F(StartUp, FailingWindowSwitchesDoNotStopTheStart) {
  window.failing = {QStringLiteral("init"), QStringLiteral("resizable"),
                    QStringLiteral("maximizable")};
  auto app = makeApplication(anyProgramWorks);
  runTask(app->start());
  EXPECT_EQ(window.operations.last(), QStringLiteral("root view"));
}

TEST_F(StartUp, TheScreenStartsFromTheStoreOnceTheRootViewIsAttached) {
  runTask(openTestStore(m_dir)->setString(QStringLiteral("selected_mode"), QStringLiteral("udp")));
  attachOnRootView = true;
  auto app = makeApplication(anyProgramWorks);
  runTask(app->start());
  // What the first frame shows comes from the store before it; the tunnel's
  // programs wait for the frame.
  EXPECT_EQ(app->state().serverChoice().selectedMode, QStringLiteral("udp"));
  EXPECT_EQ(programsRun(), QStringList());
  m_clock.advance(kFirstFrameAfter);
  m_clock.advance(Milliseconds(500));
  EXPECT_TRUE(programsRun().contains(QStringLiteral("sc.exe")))
      << "the start-up asks after the tunnel service once the frame is shown";
}

// The root view gets the application's actions. Each but the support
// report's tells the status line that the user acted: a failure's pair is
// kept against a routine finding through a report, and no longer once the
// user moves on.
TEST_F(StartUp, TheRootViewGetsTheActionsAndAllButTheReportsEndAKeptFailure) {
  auto app = makeApplication(anyProgramWorks);
  runTask(app->start());
  ASSERT_NE(actions, nullptr);
  HomePageState& state = app->state();
  const StatusPair failed{QStringLiteral("اتصال ناموفق"), QStringLiteral("-")};
  const StatusPair ready{QStringLiteral("اشتراک فعال است"), QStringLiteral("-")};
  state.statusLine().show(failed, true);

  actions->writeSupportReport();
  m_clock.advance(Milliseconds(10'000));  // the report ends
  EXPECT_FALSE(state.statusLine().showFinding(ready));
  EXPECT_EQ(state.status(), failed);

  actions->selectMode(QStringLiteral("tcp"));
  EXPECT_TRUE(state.statusLine().showFinding(ready));
  EXPECT_EQ(state.status(), ready);
}

}  // namespace
}  // namespace tarvolo::testing
