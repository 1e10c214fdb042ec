/*
 * Builds the application's objects, wires them to one another and runs the start-up sequence. The
 * constructor passes references and callbacks between the members; the host's optional facilities
 * decide whether a follower and a prober exist at all. start() settles elevation first, then
 * prepares the window, shows the root view and only then sets the screen's start-up, the follower
 * and the prober going. Components reach the store through store(), which opens it on demand. The
 * destructor stops the parts that react to the state before it ends the panel's requests.
 */
#include "main/app_main.h"

#include <QFileInfo>
#include <QLoggingCategory>

#include "connection/connection_model_writer.h"
#include "main/elevation.h"
#include "main/window_fitting.h"
#include "platform/coro/log_and_continue.h"
#include "platform/failure.h"

namespace tarvolo {
namespace {

Q_LOGGING_CATEGORY(lcMain, "tarvolo.main")

}  // namespace

// Members are initialised in the order the class declares them, whatever the order written here,
// so a member whose constructor uses another must be declared after it. The callbacks capture
// `this` and look members up when called; the Application must therefore stay at one address for
// as long as they can run.
Application::Application(HostFacilities host)
    : m_host(std::move(host)),
      m_state(HomePageState::createState(m_host.settings.siteBaseUrl)),
      m_session(*m_state),
      m_panel(m_network, m_host.clock, m_host.settings),
      m_metadata(*m_state, m_session, m_panel, m_host.urls, m_host.settings.siteBaseUrl),
      m_tunnel({m_host.processes, m_host.clock, m_host.environment, m_host.protectedFolders,
                m_host.processHandles, m_network, m_host.settings,
                QFileInfo(m_host.programPath).absolutePath()}),
      m_closeGuard({m_host.window, m_host.clock, m_host.processes, [this] { return store(); },
                    [this] {
                      // Refusing starts comes before the stop, so the refusal is already in force
                      // while the returned stop is awaited.
                      m_tunnel.bridge().refuseStarts();
                      return m_tunnel.bridge().stop();
                    },
                    [this] { return m_tunnel.bridge().abandon(); }, m_host.exitProcess,
                    [this] { m_tunnel.bridge().forgetRestore(); }}),
      m_signOut({*m_state, m_session, m_tunnel.bridge(), m_host.clock, [this] { return store(); },
                 [this] { m_run.stopWatch(); }, [this] { forgetConnection(*m_state, m_run); }}),
      m_keys({*m_state, m_tunnel.bridge(), [this] { return store(); }}),
      m_servers({*m_state, m_session, m_panel, m_keys, m_host.clock, [this] { return store(); }}),
      m_configs({*m_state, m_session, m_panel, m_keys, m_servers, m_tunnel.bridge(), m_signOut,
                 [this] { return store(); }}),
      m_subscription({*m_state, m_session, m_panel, m_keys, m_servers, m_signOut, m_metadata,
                      m_host.clock, m_host.settings.siteBaseUrl, [this] { return store(); }}),
      m_handshake(m_tunnel.bridge(), m_host.clock),
      m_watch({*m_state, m_run, m_tunnel.bridge(), m_host.clock, m_handshake, m_configs, m_signOut,
               [this] { return store(); }}),
      m_control({*m_state, m_run, m_tunnel.bridge(), m_host.clock, m_host.processes, m_handshake,
                 m_configs, m_signOut, m_watch, m_metadata, [this] { return store(); }}),
      m_signIn({*m_state, m_session, m_panel, m_keys, m_signOut, m_subscription, m_servers,
                m_host.settings.siteBaseUrl, [this] { return store(); },
                [this] { return m_control.disconnect(); }}),
      m_foreground({*m_state, m_run, m_control, m_watch, m_subscription, m_servers}),
      m_startup({*m_state, m_session, m_run, m_tunnel.bridge(), m_host.clock, m_host.lifecycle,
                 m_control, m_watch, m_foreground, m_subscription, m_servers, m_metadata,
                 [this] { return store(); }, m_host.firstFrameShown}),
      m_options({*m_state, [this] { return store(); }}),
      m_reportGatherer({*m_state, m_run.steps, m_host.clock, m_host.processes,
                        [this](ReportSnapshot& snapshot) {
                          // Read when the callback runs, so the figures are those of the moment
                          // the report is gathered, not of construction.
                          const ForwarderControl& forwarder = m_tunnel.forwarder();
                          snapshot.bypassRules =
                              static_cast<int>(m_tunnel.bridge().bypassRules().size());
                          snapshot.dynamicRoutes =
                              static_cast<int>(forwarder.dynamicPrefixes().size());
                          snapshot.forwarderRunning = forwarder.running();
                          snapshot.forwarder = forwarder.counters();
                        },
                        [this] { return m_tunnel.bridge().configForRestore(); }, m_tunnel.files(),
                        [this](QString tool) {
                          return m_tunnel.tools().findExistingExecutable(std::move(tool));
                        },
                        m_host.physicalNetwork, m_host.desktopShell, [this] { return store(); },
                        [this] {
                          // Built anew at each call, so it holds the session's current tokens even
                          // after a later sign-in or sign-out.
                          return QStringList{m_session.token(), m_session.setupToken()};
                        }}),
      m_report({*m_state, m_reportGatherer, m_host.clock, [this] { return m_host.desktopShell; }}),
      m_actions({*m_state, m_signIn, m_subscription, m_metadata, m_control, m_options, m_report}) {
  // Set in the body, when every member is constructed, so that no action can reach a half-built
  // object. The destructor clears it again before the members go.
  m_state->setActions(&m_actions);
  // Without the facility the pointer stays null, and start() skips that part; the prober below
  // follows the same rule.
  if (m_host.physicalNetwork) {
    m_follower = std::make_unique<NetworkFollower>(NetworkFollower::Dependencies{
        *m_state, m_run, m_tunnel.bridge(), m_host.clock, *m_host.physicalNetwork});
  }
  if (m_host.echoPinger) {
    m_prober = std::make_unique<QualityProber>(QualityProber::Dependencies{
        *m_state, m_run, m_host.clock, *m_host.echoPinger, m_tunnel.bridge()});
  }
}

Application::~Application() {
  // Requests still waiting end now, while everything they refer to exists.
  m_follower.reset();
  // Its destructor disconnects it from the state's announcements, so the steps below can change
  // the state without calling into it.
  m_prober.reset();
  m_state->setActions(nullptr);
  // ScreenStartup's own destructor calls dispose() again; the observer is reset by then, so it is
  // not removed twice.
  m_startup.dispose();
  // Comes last, so that whatever the aborted requests still report finds the actions cleared and
  // the state detached.
  m_panel.abortAll();
}

QCoro::Task<std::shared_ptr<LocalStore>> Application::store() {
  // The member is assigned only after a successful open: if that throws, m_store stays empty and
  // the next call tries again.
  if (!m_store) m_store = co_await LocalStore::open(m_host.storePath, m_host.secrets);
  std::shared_ptr<LocalStore> shared = m_store;  // QCoro moves from what co_return names
  co_return shared;
}

QCoro::Task<void> Application::start() {
  const ElevationOutcome elevation = co_await ensureWindowsElevatedAtStartup(
      m_host.processes, m_host.programPath, m_host.isElevated());
  // The relaunched process takes over, so this one leaves before it touches the tunnel's records
  // or the window. The co_return keeps the rest from running should exitProcess return.
  if (elevation == ElevationOutcome::Relaunched) {
    m_host.exitProcess(0);
    co_return;
  }
  // Before anything looks at a run's records: an earlier version's, from
  // the user's folder, checked.
  m_tunnel.adoptLegacyRecords();

  // A window operation that fails leaves a usable window: report and go on.
  co_await logAndContinue(lcMain(), QStringLiteral("the window facility"),
                          m_host.window.ensureInitialized());
  co_await fitWindowsWindowToWorkArea(m_host.window);
  // The guard is installed before the root view starts, so it is in place by the time there is a
  // screen to close.
  co_await logAndContinue(lcMain(), QStringLiteral("the close guard"), m_closeGuard.install());
  co_await logAndContinue(lcMain(), QStringLiteral("a fixed size"),
                          m_host.window.setResizable(false));
  co_await logAndContinue(lcMain(), QStringLiteral("no maximise box"),
                          m_host.window.setMaximizable(false));
  m_host.startRootView(*m_state);
  // The screen is attached on its first frame; its start-up follows.
  if (m_state->attached()) m_startup.initState();
  // initState() does not wait for its start-up, so the connection may not be known yet. That is no
  // loss for the prober: its start() looks at the state once and then again at each announcement,
  // so a connection found later still begins the probes.
  if (m_follower) m_follower->start();
  if (m_prober) m_prober->start();
}

}  // namespace tarvolo
