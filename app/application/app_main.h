#pragma once

#include <QCoroTask>
#include <QString>
#include <functional>
#include <memory>

#include "account/account_session.h"
#include "account/app_metadata.h"
#include "account/server_choices.h"
#include "account/sign_in.h"
#include "account/subscription.h"
#include "account/tunnel_configs.h"
#include "application/close_guard.h"
#include "application/home_actions.h"
#include "connection/connect_preparation.h"
#include "connection/connection_control.h"
#include "connection/connection_run.h"
#include "connection/connection_watch.h"
#include "connection/handshake_check.h"
#include "connection/network_follower.h"
#include "connection/quality_prober.h"
#include "connection/wake_handling.h"
#include "flows/connection_options.h"
#include "flows/foreground_return.h"
#include "flows/screen_startup.h"
#include "panel/panel_client.h"
#include "platform/app_lifecycle.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/physical_network.h"
#include "platform/process_runner.h"
#include "platform/protected_folders.h"
#include "platform/secret_protector.h"
#include "platform/settings.h"
#include "platform/url_launcher.h"
#include "platform/wake_notices.h"
#include "platform/window_facility.h"
#include "state/home_page_state.h"
#include "state/screen_models.h"
#include "store/local_store.h"
#include "support_report/report_gatherer.h"
#include "support_report/support_report.h"
#include "tunnel/tunnel_stack.h"

namespace tarvolo {

// What the host program provides to the application.
struct HostFacilities {
  Clock& clock;
  ProcessRunner& processes;
  WindowFacility& window;
  UrlLauncher& urls;
  AppLifecycle& lifecycle;
  const Environment& environment;
  ProtectedFolders& protectedFolders;
  ProcessHandles& processHandles;
  std::shared_ptr<SecretProtector> secrets;
  QString programPath;  // the running executable, fully resolved
  QString storePath;    // the local store's file
  Settings settings;
  std::function<void(int)> exitProcess;  // ends the process at once
  // Administrator rights, as the process itself has them (no child process).
  std::function<bool()> isElevated;
  // Starts the root view showing `state`, its buttons calling `actions`;
  // the window appears on its first frame.
  std::function<void(HomePageState& state, ScreenActions& actions)> startRootView;
  // Ends once the window has shown its first frame (at once after that).
  std::function<QCoro::Task<void>()> firstFrameShown;
  // The physical network as the system's tables show it; without it a
  // connection does not follow a change of network.
  std::shared_ptr<PhysicalNetwork> physicalNetwork = nullptr;
  // ICMP echo; without it a connection shows no quality readout.
  std::shared_ptr<EchoPinger> echoPinger = nullptr;
  // The user's own folders and shell; without it a support report has
  // nowhere to go.
  std::shared_ptr<DesktopShell> desktopShell = nullptr;
  // Wakes from sleep; without it a connection finds out at its next
  // checks.
  std::shared_ptr<WakeNotices> wakeNotices = nullptr;
};

// The application: owns the screen state and the long-lived subsystems for
// the life of the process.
class Application {
 public:
  explicit Application(HostFacilities host);
  ~Application();

  // The start-up sequence, each step awaited before the next. Throws Failure
  // with the administrator text when rights cannot be obtained; nothing is
  // then shown. Ends the process after an elevated relaunch.
  QCoro::Task<void> start();

  HomePageState& state() { return *m_state; }
  AppMetadata& metadata() { return m_metadata; }
  WindowsCloseGuard& closeGuard() { return m_closeGuard; }
  WgBridge& tunnel() { return m_tunnel.bridge(); }
  SignIn& signIn() { return m_signIn; }
  Subscription& subscription() { return m_subscription; }
  ServerChoices& serverChoices() { return m_servers; }
  TunnelConfigs& tunnelConfigs() { return m_configs; }
  LocalSignOut& localSignOut() { return m_signOut; }
  ConnectionControl& connection() { return m_control; }
  ConnectionRun& connectionRun() { return m_run; }
  ScreenStartup& screenStartup() { return m_startup; }
  SupportReport& supportReport() { return m_report; }
  QCoro::Task<std::shared_ptr<LocalStore>> store();

 private:
  // The store, opened on first use, as every subsystem's dependencies take it.
  StoreOpener storeOpener();

  HostFacilities m_host;
  // The screen's models: each owner below gets its own model's mutable
  // reference, the state const references to all.
  ScreenModels m_models;
  std::unique_ptr<HomePageState> m_state;
  AccountSession m_session;  // the account's secrets, off the screen's object
  QNetworkAccessManager m_network;
  PanelClient m_panel;
  AppMetadata m_metadata;
  std::shared_ptr<LocalStore> m_store;
  TunnelStack m_tunnel;
  WindowsCloseGuard m_closeGuard;
  // The connection's own bookkeeping (connection/); a sign-out reaches it
  // through the hooks given to m_signOut.
  ConnectionRun m_run;
  LocalSignOut m_signOut;
  AccountKeys m_keys;
  ServerChoices m_servers;
  TunnelConfigs m_configs;
  Subscription m_subscription;
  HandshakeCheck m_handshake;
  ConnectionWatch m_watch;
  ConnectionControl m_control;
  SignIn m_signIn;
  ForegroundReturn m_foreground;
  ScreenStartup m_startup;
  ConnectionOptions m_options;
  ReportGatherer m_reportGatherer;
  SupportReport m_report;
  HomeActions m_actions;
  // Goes first: it works on the tunnel and the state.
  std::unique_ptr<NetworkFollower> m_follower;
  std::unique_ptr<QualityProber> m_prober;
  std::unique_ptr<WakeHandling> m_wake;
  // Keeps the tunnel ready for a connect while one is offered.
  ConnectPreparation m_preparation{*m_state, m_tunnel.bridge(), m_host.clock};
};

}  // namespace tarvolo
