#pragma once

#include <QList>
#include <QStringList>

#include "platform/failure.h"
#include "tunnel/tunnel_backend.h"
#include "virtual_clock.h"

namespace tarvolo::testing {

// A platform tunnel that answers from a script and records each call with
// the virtual time it came at ("stop@220"). It runs from a start that works
// until a stop; isUp answers from `upAnswers` while any are left, else
// whether it runs.
class ScriptedTunnel final : public TunnelBackend {
 public:
  explicit ScriptedTunnel(VirtualClock& clock) : m_clock(clock) {}

  QCoro::Task<void> start(QString config, QStringList rules) override {
    record(QStringLiteral("start"));
    started << config;
    startedRules << rules;
    running = false;
    if (failingConfigs.contains(config))
      throw Failure(QStringLiteral("The tunnel service did not start."));
    running = true;
    runningConfig = config;
    co_return;
  }
  QCoro::Task<void> stop() override {
    record(QStringLiteral("stop"));
    if (stopTakes > Milliseconds(0)) co_await m_clock.sleep(stopTakes);
    if (stopFails) throw Failure(QStringLiteral("sc.exe: access denied"));
    running = false;
    leftovers = false;
    co_return;
  }
  QCoro::Task<void> resumeSplitTunnel() override {
    record(QStringLiteral("resume"));
    co_return;
  }
  QCoro::Task<bool> isUp() override {
    record(QStringLiteral("isUp"));
    const bool up = upAnswers.isEmpty() ? running : upAnswers.takeFirst();
    co_return up;
  }
  QCoro::Task<KeyPair> keypair() override {
    record(QStringLiteral("keypair"));
    if (pairs.isEmpty()) throw Failure(QStringLiteral("wg.exe was not found"));
    KeyPair pair = pairs.takeFirst();
    co_return pair;
  }
  QCoro::Task<bool> hasRecentHandshake() override {
    record(QStringLiteral("handshake"));
    co_return running&& healthyConfigs.contains(runningConfig);
  }
  QCoro::Task<void> disableBootAutostartIfInstalled(bool) override { co_return; }
  QCoro::Task<void> prepare() override {
    record(QStringLiteral("prepare"));
    co_return;
  }
  void letPreparationGo() override { record(QStringLiteral("let go")); }
  // Moves to `now` (taking `followTakes`) unless a move is to fail; a
  // route equal to the run's moves nothing.
  QCoro::Task<bool> followPhysicalNetwork(RouteContext now, QStringList dns) override {
    const QString to = formatRouteContext(now).replace(QLatin1Char('\n'), QLatin1Char(','));
    record(QStringLiteral("follow ") + to + QStringLiteral(" dns=") + dns.join(QLatin1Char(',')));
    if (followTakes > Milliseconds(0)) co_await m_clock.sleep(followTakes);
    if (now == network) co_return false;
    if (followFailures > 0) {
      --followFailures;
      throw Failure(QStringLiteral("route add failed"));
    }
    network = now;
    co_return true;
  }
  bool hasLeftovers() const override { return leftovers; }

  // Forgets the calls; times count from now.
  void restart() {
    calls.clear();
    m_start = m_clock.now();
  }

  RouteContext network;         // the physical network the run's routes go through
  int followFailures = 0;       // moves that fail, in turn
  Milliseconds followTakes{0};  // how long a move runs
  QList<bool> upAnswers;        // isUp's answers in turn; then whether it runs
  QList<KeyPair> pairs;         // keypair's pairs in turn; a failure once used up
  bool stopFails = false;
  Milliseconds stopTakes{0};   // how long a stop runs before it ends
  QStringList failingConfigs;  // their start fails
  QStringList healthyConfigs;  // running, they show a handshake
  bool running = false;
  bool leftovers = false;  // traces of a run whose stop did not finish
  QString runningConfig;
  QStringList started;              // every configuration a start was asked for
  QList<QStringList> startedRules;  // and the bypass rules it was given
  QStringList calls;

 private:
  void record(const QString& call) {
    const auto at = std::chrono::duration_cast<std::chrono::milliseconds>(m_clock.now() - m_start);
    calls << QStringLiteral("%1@%2").arg(call).arg(at.count());
  }
  VirtualClock& m_clock;
  WallTime m_start = m_clock.now();
};

}  // namespace tarvolo::testing
