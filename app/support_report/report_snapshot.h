#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "connection/connection_steps.h"
#include "platform/clock.h"
#include "platform/physical_network.h"
#include "split_tunnel/forwarder_counters.h"

namespace tarvolo {

// What a support report tells, gathered at one moment: plain values, no
// secret among them but the log's tail and the texts of failures, which
// the report masks with everything else.
struct ReportSnapshot {
  WallTime madeAt{};

  // The program and the system.
  QString version;
  QString build;
  QString system;
  std::optional<QString> wireguardPath;  // none: not found
  std::optional<QString> wgPath;

  // The account.
  bool signedIn = false;
  QString mobile;  // the number being signed in, if any (shown masked)
  bool hasSub = false;
  bool trial = false;
  QString subEnd;
  qint64 quotaLimitBytes = 0;
  qint64 quotaRemainingBytes = 0;
  bool quotaExceeded = false;

  // The connection.
  QString selectedServer;
  QString selectedMode;
  QString phase;  // "Idle", "Connecting", "Connected", "Recovering"
  bool recoveryRunning = false;
  QString serverId;
  QString serverName;
  QString statusTitle;
  QString statusText;
  std::vector<ConnectionSteps::Step> steps;

  // The quality readout's last minute, while connected.
  struct Link {
    int pingMs = -1;
    int jitterMs = 0;
    int lossPercent = 0;
    QList<int> history;  // oldest first; -1: no answer
  };
  std::optional<Link> link;

  // The network and the tunnel.
  QList<DefaultRouteRow> defaultRoutes;
  QStringList dnsServers;
  QString serviceState;                       // what "sc query" said, in short
  std::optional<qint64> handshakeAgeSeconds;  // none: no handshake known
  QString handshakeNote;                      // why there is none, when known
  int bypassRules = 0;
  int staticRoutes = 0;
  int dynamicRoutes = 0;
  bool forwarderRunning = false;
  ForwarderCounters forwarder;

  // The diagnostic log's tail, from a line's start.
  QString logTail;
  qint64 logBytes = 0;  // the whole log's size
};

}  // namespace tarvolo
