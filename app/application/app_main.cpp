/*
 * Builds the long-lived parts of the program from what the host provides, joins them through
 * references and callbacks, and runs the start-up sequence. The constructor links the account,
 * panel, tunnel, connection and report objects around one screen state, which they share by
 * reference. start() settles administrator rights, prepares the window, shows the root view and
 * then starts the optional watchers of the network, echo quality and wakes. The local store is
 * opened on demand through openers handed to the subsystems. The destructor takes the watchers
 * down before the objects they refer to.
 */
#include "application/app_main.h"

#include <QFileInfo>
#include <QLoggingCategory>

#include "application/elevation.h"
#include "application/window_fitting.h"
#include "connection/connection_status.h"
#include "platform/coro/log_and_continue.h"
#include "platform/coro/start_detached.h"
#include "platform/failure.h"

namespace tarvolo {
namespace {

Q_LOGGING_CATEGORY(lcMain, "tarvolo.main")

}  // namespace

// Members are initialised in the order the class declares them, not the order written here. A
// member passed by reference must therefore be declared above its receiver, as m_keys is above
// m_servers and m_servers above m_configs. Callbacks capture `this` and look up their target when
// called, which lets m_metadata and m_signOut name m_subscription before it exists; they must not
// be called until it does. `host` is moved from first, so everything after it reads m_host.
Application::Application(HostFacilities host)
    : m_host(std::move(host)),
      m_models(m_host.settings.siteBaseUrl),
      m_state(HomePageState::createState(m_models)),
      m_session(m_models.signIn),
      m_panel(m_network, m_host.clock, m_host.settings),
      m_metadata(*m_state, m_models.metadata, m_session, m_panel, m_host.urls,
                 m_host.settings.siteBaseUrl, [this] { m_subscription.allowTrial(); }),
      m_tunnel({.processes = m_host.processes,
                .clock = m_host.clock,
                .environment = m_host.environment,
                .protectedFolders = m_host.protectedFolders,
                .processHandles = m_host.processHandles,
                .network = m_network,
                .settings = m_host.settings,
                .programFolder = QFileInfo(m_host.programPath).absolutePath()}),
      m_closeGuard({.window = m_host.window,
                    .clock = m_host.clock,
                    .processes = m_host.processes,
                    .openStore = storeOpener(),
                    .stopTunnel =
                        [this] {
                          // Starts are refused before the stop is requested, so a connect still
                          // under way cannot bring the tunnel up again behind it. Nothing here
                          // lifts the refusal, since this path leads to the end of the process.
                          m_tunnel.bridge().refuseStarts();
                          return m_tunnel.bridge().stop();
                        },
                    .abandonTunnel = [this] { return m_tunnel.bridge().abandon(); },
                    .exitProcess = m_host.exitProcess,
                    .forgetRestore = [this] { m_tunnel.bridge().forgetRestore(); }}),
      m_signOut(
          {.session = m_session,
           .tunnel = m_tunnel.bridge(),
           .clock = m_host.clock,
           .openStore = storeOpener(),
           .stopConnectionWatch = [this] { m_run.stopWatch(); },
           .forgetConnection = [this] { forgetConnection(m_models.connection, *m_state, m_run); },
           .clearSubscription = [this] { m_subscription.clear(); }}),
      m_keys({.state = *m_state, .tunnel = m_tunnel.bridge(), .openStore = storeOpener()}),
      m_servers({.state = *m_state,
                 .model = m_models.serverChoice,
                 .session = m_session,
                 .panel = m_panel,
                 .keys = m_keys,
                 .clock = m_host.clock,
                 .openStore = storeOpener()}),
      m_configs({.state = *m_state,
                 .session = m_session,
                 .panel = m_panel,
                 .keys = m_keys,
                 .servers = m_servers,
                 .tunnel = m_tunnel.bridge(),
                 .signOut = m_signOut,
                 .openStore = storeOpener()}),
      m_subscription({.state = *m_state,
                      .model = m_models.subscription,
                      .session = m_session,
                      .panel = m_panel,
                      .keys = m_keys,
                      .servers = m_servers,
                      .signOut = m_signOut,
                      .metadata = m_metadata,
                      .clock = m_host.clock,
                      .siteBaseUrl = m_host.settings.siteBaseUrl,
                      .openStore = storeOpener()}),
      m_handshake(m_tunnel.bridge(), m_host.clock),
      m_watch({.state = *m_state,
               .model = m_models.connection,
               .run = m_run,
               .tunnel = m_tunnel.bridge(),
               .clock = m_host.clock,
               .handshake = m_handshake,
               .configs = m_configs,
               .openStore = storeOpener(),
               .network = m_host.physicalNetwork.get()}),
      m_control({.state = *m_state,
                 .model = m_models.connection,
                 .run = m_run,
                 .tunnel = m_tunnel.bridge(),
                 .clock = m_host.clock,
                 .processes = m_host.processes,
                 .handshake = m_handshake,
                 .configs = m_configs,
                 .watch = m_watch,
                 .metadata = m_metadata,
                 .openStore = storeOpener(),
                 .trialWaitDone = [this] { m_subscription.trialWaitDone(); }}),
      m_signIn({.state = *m_state,
                .model = m_models.signIn,
                .session = m_session,
                .panel = m_panel,
                .keys = m_keys,
                .signOut = m_signOut,
                .subscription = m_subscription,
                .servers = m_servers,
                .metadata = m_metadata,
                .siteBaseUrl = m_host.settings.siteBaseUrl,
                .openStore = storeOpener(),
                .disconnect = [this] { return m_control.disconnect(); }}),
      m_foreground({.state = *m_state,
                    .run = m_run,
                    .control = m_control,
                    .watch = m_watch,
                    .subscription = m_subscription,
                    .servers = m_servers}),
      m_startup({.state = *m_state,
                 .session = m_session,
                 .run = m_run,
                 .tunnel = m_tunnel.bridge(),
                 .clock = m_host.clock,
                 .lifecycle = m_host.lifecycle,
                 .control = m_control,
                 .watch = m_watch,
                 .foreground = m_foreground,
                 .subscription = m_subscription,
                 .servers = m_servers,
                 .metadata = m_metadata,
                 .openStore = storeOpener(),
                 .firstFrameShown = m_host.firstFrameShown}),
      m_options({.state = *m_state, .servers = m_servers, .openStore = storeOpener()}),
      m_reportGatherer({.state = *m_state,
                        .steps = m_run.steps,
                        .clock = m_host.clock,
                        .processes = m_host.processes,
                        .tunnelFigures =
                            [this](ReportSnapshot& snapshot) {
                              // Read when the gatherer asks, since these figures change while the
                              // application runs. Of the rules and prefixes only the counts are
                              // kept: 12 bypass rules put the number 12 in the snapshot, not the
                              // rules themselves.
                              const ForwarderControl& forwarder = m_tunnel.forwarder();
                              snapshot.bypassRules =
                                  static_cast<int>(m_tunnel.bridge().bypassRules().size());
                              snapshot.dynamicRoutes =
                                  static_cast<int>(forwarder.dynamicPrefixes().size());
                              snapshot.forwarderRunning = forwarder.running();
                              snapshot.forwarder = forwarder.counters();
                            },
                        .restoreConfig = [this] { return m_tunnel.bridge().configForRestore(); },
                        .adminFiles = m_tunnel.files(),
                        .findTool =
                            [this](QString tool) {
                              return m_tunnel.tools().findExistingExecutable(std::move(tool));
                            },
                        .network = m_host.physicalNetwork,
                        .shell = m_host.desktopShell,
                        .openStore = storeOpener(),
                        .sessionSecrets =
                            [this] {
                              // Fetched on each call instead of copied at construction, because
                              // the tokens can change while the gatherer lives on.
                              return QStringList{m_session.token(), m_session.setupToken()};
                            }}),
      m_report({.state = *m_state,
                .gatherer = m_reportGatherer,
                .clock = m_host.clock,
                .shell = [this] { return m_host.desktopShell; }}),
      m_actions({.state = *m_state,
                 .signIn = m_signIn,
                 .subscription = m_subscription,
                 .metadata = m_metadata,
                 .control = m_control,
                 .options = m_options,
                 .report = m_report}) {
  // Without a physical network m_follower stays null. Later uses allow for that: start() tests it,
  // reset() on an empty pointer does nothing, and WakeHandling receives the null from get().
  if (m_host.physicalNetwork) {
    m_follower = std::make_unique<NetworkFollower>(
        NetworkFollower::Dependencies{.state = *m_state,
                                      .run = m_run,
                                      .tunnel = m_tunnel.bridge(),
                                      .clock = m_host.clock,
                                      .network = *m_host.physicalNetwork});
  }
  // Optional in the same way as the follower. The prober takes the pinger by reference; m_host
  // keeps it alive, being the first member declared and so the last destroyed.
  if (m_host.echoPinger) {
    m_prober = std::make_unique<QualityProber>(QualityProber::Dependencies{
        .state = *m_state,
        .readout = m_models.link,
        .run = m_run,
        .clock = m_host.clock,
        .pinger = *m_host.echoPinger,
        .tunnel = m_tunnel.bridge(),
        // A tunnel whose echoes have had no answer for a while carries
        // nothing, whatever its service says.
        .silent =
            [this] {
              // The callback returns nothing and cannot await, so the recovery runs detached.
              // Nobody waits for its result, which makes this handler the place where a failure is
              // recorded.
              startDetached(m_watch.recoverSilentTunnel(), [](std::exception_ptr error) {
                qCInfo(lcMain) << "the recovery of a silent tunnel ended with"
                               << failureText(error);
              });
            },
        .physicalNetworkUp = [this] { return m_watch.physicalNetworkUp(); }});
  }
  // Built after the follower and the prober because it takes plain pointers to them, either of
  // which may be null. Replacing or resetting one of them while m_wake lives would leave it with a
  // dangling pointer.
  m_wake = std::make_unique<WakeHandling>(WakeHandling::Dependencies{
      .state = *m_state, .watch = m_watch, .follower = m_follower.get(), .prober = m_prober.get()});
}

// This body runs before any member is destroyed; the members then go in reverse order of
// declaration. m_panel is declared early, so its own destructor comes after those of the sign-in,
// subscription and configuration objects. Requests ended only at that point could resume code
// whose objects are gone.
Application::~Application() {
  // Requests still waiting end now, while everything they refer to exists.
  m_wake.reset();
  // Only after m_wake, which holds plain pointers to this one and the prober.
  m_follower.reset();
  m_prober.reset();
  // Comes before the aborts, so the start-up is already disposed of when the panel's waiting
  // requests end.
  m_startup.dispose();
  m_panel.abortAll();
}

// Making an opener opens nothing, so the constructor can hand them out freely. Each subsystem gets
// its own function object, but they all lead to the one m_store. They capture `this` and must not
// be called once the Application is gone.
StoreOpener Application::storeOpener() {
  return [this] { return store(); };
}

QCoro::Task<std::shared_ptr<LocalStore>> Application::store() {
  // If opening throws, the assignment does not happen: the caller gets the exception, m_store
  // stays null and the next call tries again.
  if (!m_store) m_store = co_await LocalStore::open(m_host.storePath, m_host.secrets);
  // Naming m_store in co_return would leave the member empty, and the next call would open the
  // file again. The copy gives the caller a share in the ownership instead.
  std::shared_ptr<LocalStore> shared = m_store;  // QCoro moves from what co_return names
  co_return shared;
}

QCoro::Task<void> Application::start() {
  const ElevationOutcome elevation = co_await ensureWindowsElevatedAtStartup(
      m_host.processes, m_host.programPath, m_host.isElevated());
  // The elevated instance takes over from here. The co_return keeps this one away from the run's
  // records and the window even if exitProcess comes back.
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
  // Not wrapped like its neighbours, because it catches and logs the failure of each sizing step
  // itself. The size it returns is not needed here.
  co_await fitWindowsWindowToWorkArea(m_host.window);
  // Installed before the root view starts, so a close request made as soon as the window appears
  // already meets the guard.
  co_await logAndContinue(lcMain(), QStringLiteral("the close guard"), m_closeGuard.install());
  co_await logAndContinue(lcMain(), QStringLiteral("a fixed size"),
                          m_host.window.setResizable(false));
  co_await logAndContinue(lcMain(), QStringLiteral("no maximise box"),
                          m_host.window.setMaximizable(false));
  // From here the user can press buttons. What they reach was built in the constructor, and the
  // rights and old records are settled by now.
  m_host.startRootView(*m_state, m_actions);
  // The screen is attached on its first frame; its start-up follows.
  if (m_state->attached()) m_startup.initState();
  // The follower and prober exist only if the host supplied their facilities, hence the tests.
  if (m_follower) m_follower->start();
  if (m_prober) m_prober->start();
  // m_wake itself is built in every case, so the test is on the notices it listens to; without
  // them it is never started.
  if (m_host.wakeNotices) m_wake->start(*m_host.wakeNotices);
}

}  // namespace tarvolo
