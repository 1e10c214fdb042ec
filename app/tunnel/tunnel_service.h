#pragma once

#include <QCoroTask>
#include <QString>

#include "platform/clock.h"
#include "platform/process_runner.h"
#include "tunnel/key_pair.h"

namespace tarvolo {

// The tunnel service "WireGuardTunnel$Tarvolo" as the service manager and
// the WireGuard tools report it, and the account's key pair.
class TunnelService {
 public:
  static inline const QString kTunnelName = QStringLiteral("Tarvolo");
  static inline const QString kServiceName = QStringLiteral("WireGuardTunnel$Tarvolo");

  TunnelService(ProcessRunner& processes, Clock& clock) : m_processes(processes), m_clock(clock) {}

  // True when the service runs; any problem counts as false. A service
  // still starting (START_PENDING) does not run yet.
  QCoro::Task<bool> isUp();
  // True when the service manager says there is no such service (1060);
  // any problem counts as false. A service that was asked to stop or marked
  // for deletion still exists until its stop has completed.
  QCoro::Task<bool> isGone();
  // Both from one query: gone, running, or neither (starting, stopping, or
  // the query failed).
  enum class Presence { Gone, Running, Other };
  QCoro::Task<Presence> presence();
  // True when the tunnel had a handshake at most 240 seconds ago; any
  // problem counts as false. `wg` is the full path of wg.exe.
  QCoro::Task<bool> hasRecentHandshake(QString wg);
  // A new key pair; the private key travels only through standard output
  // and standard input.
  QCoro::Task<KeyPair> keypair(QString wg);
  // Makes the service start on demand only (not at boot) when it exists.
  QCoro::Task<void> disableBootAutostartIfInstalled(bool required = false);

  // The answers of the service manager and of wg, read.
  static bool queryShowsRunning(const QString& output);
  static bool queryShowsMissing(const ProcessResult& result);
  static bool handshakeWithin(const QString& output, qint64 nowSeconds);

 private:
  QCoro::Task<void> setManualStart(bool required);

  ProcessRunner& m_processes;
  Clock& m_clock;
};

}  // namespace tarvolo
