/*
 * Turns a return to the foreground into two independent groups of detached chains. One brings the
 * connection in line with the tunnel and is skipped around a connect or recovery; the other
 * refreshes account data and runs whenever the user is signed in, even if the first was skipped.
 */
#include "flows/foreground_return.h"

#include <QLoggingCategory>

#include "platform/coro/start_detached.h"
#include "platform/failure.h"

namespace tarvolo {
namespace {

Q_LOGGING_CATEGORY(lcForeground, "tarvolo.connection.foreground")

// The chains report their own outcomes; what still escapes is logged.
std::function<void(std::exception_ptr)> logAs(const char* name) {
  // Keeps the pointer, not a copy of the text, so `name` must outlive the chain; the callers pass
  // string literals.
  return [name](std::exception_ptr error) {
    qCInfo(lcForeground) << name << "ended with" << failureText(error);
  };
}

}  // namespace

void ForegroundReturn::didChangeAppLifecycleState(AppLifecycleState lifecycleState) {
  if (lifecycleState != AppLifecycleState::Resumed) return;
  HomePageState& state = m_deps.state;
  // The counter covers the gap between attempts: with failedRecoveries at 1 and both flags false,
  // reconciliation is still skipped.
  if (state.busy() || state.connection().recoveryRunning() || m_deps.run.failedRecoveries > 0) {
    qCInfo(lcForeground) << "reconciliation skipped: a connect or a recovery runs or is owed";
  } else {
    startDetached(reconcile(), logAs("reconciliation"));
  }
  if (state.signedIn()) {
    startDetached(m_deps.subscription.validate(true), logAs("subscription check"));
    startDetached(m_deps.servers.refreshServerChoices(), logAs("server refresh"));
  }
}

QCoro::Task<void> ForegroundReturn::reconcile() {
  // Awaited before the check below, which must see the synchronised state and not the one from
  // before the return.
  co_await m_deps.control.syncVpnState();
  if (!m_deps.state.connection().connected()) co_return;
  startDetached(m_deps.control.restoreNativeControlIfNeeded(), logAs("restore"));
  startDetached(m_deps.watch.verifyLiveConnection(), logAs("live check"));
}

}  // namespace tarvolo
