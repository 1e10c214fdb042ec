#pragma once

#include <QList>
#include <QStringList>

#include "platform/failure.h"
#include "tunnel/tunnel_backend.h"
#include "virtual_clock.h"

namespace tarvolo::testing {

// A platform tunnel that answers from a script and records each call with
// the virtual time it came at ("stop@220").
class ScriptedTunnel final : public TunnelBackend {
 public:
  explicit ScriptedTunnel(const VirtualClock& clock) : m_clock(clock) {}

  QCoro::Task<void> start(QString, QStringList) override {
    record(QStringLiteral("start"));
    co_return;
  }
  QCoro::Task<void> stop() override {
    record(QStringLiteral("stop"));
    if (stopFails) throw Failure(QStringLiteral("sc.exe: access denied"));
    co_return;
  }
  QCoro::Task<bool> isUp() override {
    record(QStringLiteral("isUp"));
    const bool up = !upAnswers.isEmpty() && upAnswers.takeFirst();
    co_return up;
  }
  QCoro::Task<KeyPair> keypair() override {
    record(QStringLiteral("keypair"));
    if (pairs.isEmpty()) throw Failure(QStringLiteral("wg.exe was not found"));
    KeyPair pair = pairs.takeFirst();
    co_return pair;
  }
  QCoro::Task<bool> hasRecentHandshake() override { co_return false; }
  QCoro::Task<void> disableBootAutostartIfInstalled(bool) override { co_return; }

  // Forgets the calls; times count from now.
  void restart() {
    calls.clear();
    m_start = m_clock.now();
  }

  QList<bool> upAnswers;  // isUp's answers in turn; false once used up
  QList<KeyPair> pairs;   // keypair's pairs in turn; a failure once used up
  bool stopFails = false;
  QStringList calls;

 private:
  void record(const QString& call) {
    const auto at = std::chrono::duration_cast<std::chrono::milliseconds>(m_clock.now() - m_start);
    calls << QStringLiteral("%1@%2").arg(call).arg(at.count());
  }
  const VirtualClock& m_clock;
  WallTime m_start = m_clock.now();
};

}  // namespace tarvolo::testing
