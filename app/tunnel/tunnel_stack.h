#pragma once

#include <QNetworkAccessManager>
#include <QString>

#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/process_handles.h"
#include "platform/process_runner.h"
#include "platform/protected_folders.h"
#include "platform/settings.h"
#include "powershell/powershell_runner.h"
#include "run_files/diagnostic_log.h"
#include "run_files/legacy_user_folder.h"
#include "run_files/state_files.h"
#include "split_tunnel/direct_routes.h"
#include "split_tunnel/forwarder_control.h"
#include "split_tunnel/leftover_cleanup.h"
#include "split_tunnel/legacy_run_records.h"
#include "split_tunnel/resolver_rules.h"
#include "tunnel/installer_download.h"
#include "tunnel/tunnel_service.h"
#include "tunnel/wg_bridge.h"
#include "tunnel/windows_wireguard.h"
#include "tunnel/wireguard_tools.h"

namespace tarvolo {

// The tunnel backend assembled: every part made once, in the order they
// depend on each other, and the facade in front of them.
class TunnelStack {
 public:
  struct Facilities {
    ProcessRunner& processes;
    Clock& clock;
    const Environment& environment;
    ProtectedFolders& protectedFolders;
    ProcessHandles& processHandles;
    QNetworkAccessManager& network;
    Settings settings;
    QString programFolder;
  };

  explicit TunnelStack(Facilities facilities);
  TunnelStack(const TunnelStack&) = delete;
  TunnelStack& operator=(const TunnelStack&) = delete;

  WgBridge& bridge() { return m_bridge; }
  WindowsWireGuard& backend() { return m_backend; }
  ForwarderControl& forwarder() { return m_forwarder; }
  WireGuardTools& tools() { return m_tools; }
  // The run's records and the diagnostic log: all in the admin folder.
  const StateFiles& files() const { return m_adminFiles; }
  // Takes over, checked, what an earlier version left in the user's folder
  // (LegacyRunRecords); for the start, once the rights are known.
  void adoptLegacyRecords() { m_legacy.adopt(); }

 private:
  LegacyUserFolder m_directory;  // where earlier versions kept the records
  StateFiles m_adminFiles;
  DiagnosticLog m_log;
  LegacyRunRecords m_legacy;
  PowerShellRunner m_powershell;
  InstallerDownload m_download;
  WireGuardTools m_tools;
  TunnelService m_service;
  DirectRoutes m_routes;
  ResolverRules m_resolver;
  ForwarderControl m_forwarder;
  LeftoverCleanup m_leftovers;
  WindowsWireGuard m_backend;
  WgBridge m_bridge;
};

}  // namespace tarvolo
