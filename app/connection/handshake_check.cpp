/*
 * Polls the tunnel for a recent handshake and reports whether one was seen before the questions
 * ran out.
 */
#include "connection/handshake_check.h"

#include <QLoggingCategory>

#include "connection/connection_timing.h"
#include "platform/failure.h"
#include "platform/step_note.h"

namespace tarvolo {
namespace {

Q_LOGGING_CATEGORY(lcHandshake, "tarvolo.connection.handshake")

}  // namespace

QCoro::Task<bool> HandshakeCheck::health() {
  const StepNote note("handshake-check");
  for (int check = 0; check < connection_timing::kHandshakeChecks; ++check) {
    bool seen = false;
    try {
      seen = co_await m_tunnel.hasRecentHandshake();
    } catch (...) {
      // `seen` stays false, so a failed question uses up one check.
      qCInfo(lcHandshake) << "handshake question failed:" << failureText(std::current_exception());
    }
    if (seen) co_return true;
    // Follows the last question too: six empty answers take at least 6 x 500 ms = 3 s.
    co_await m_clock.sleep(connection_timing::kHandshakePause);
  }
  co_return false;
}

}  // namespace tarvolo
