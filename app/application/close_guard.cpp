/*
 * Turns a request to close the window into an ordered shutdown: clear what a restore would use,
 * stop the tunnel, then destroy the window. The window's listener call starts the sequence
 * detached, and one flag keeps it from running twice.
 */
#include "application/close_guard.h"

#include <QLoggingCategory>

#include "platform/coro/ignore_failure.h"
#include "platform/coro/start_detached.h"
#include "platform/coro/timeout.h"
#include "platform/failure.h"
#include "store/store_keys.h"
#include "tunnel/service_stop_fallback.h"

namespace tarvolo {
namespace {

Q_LOGGING_CATEGORY(lcClose, "tarvolo.close")

constexpr Milliseconds kAbandonLimit{5000};

}  // namespace

QCoro::Task<void> WindowsCloseGuard::install() {
  // Listening comes before interception, so no close request is held back with nobody to act on
  // it.
  m_deps.window.addListener(this);
  co_await m_deps.window.setPreventClose(true);
}

void WindowsCloseGuard::onWindowClose() {
  if (m_closing) return;
  startDetached(close(), [](std::exception_ptr error) {
    qCWarning(lcClose) << "close failed:" << failureText(error);
  });
}

QCoro::Task<void> WindowsCloseGuard::close() {
  if (m_closing) co_return;
  // Set before the first co_await, so a second call during the shutdown returns at once. It is
  // never reset.
  m_closing = true;

  co_await forgetSavedConnection();
  co_await stopTunnel();

  co_await ignoreFailure(QStringLiteral("letting the window close"),
                         m_deps.window.setPreventClose(false));
  try {
    co_await m_deps.window.destroy();
  } catch (...) {
    qCWarning(lcClose) << "the window could not be destroyed:"
                       << failureText(std::current_exception());
    // Last resort: the window is still there, so the process is ended directly.
    m_deps.exitProcess(0);
  }
}

QCoro::Task<void> WindowsCloseGuard::forgetSavedConnection() {
  // The next start must never restore the tunnel of this run.
  if (m_deps.forgetRestore) m_deps.forgetRestore();
  // A store failure is logged only, so the tunnel is still stopped afterwards.
  try {
    auto store = co_await m_deps.openStore();
    co_await store->setBool(store_keys::kLastConnected, false);
    for (const QString& key : store_keys::kSavedConnectionKeys) co_await store->remove(key);
  } catch (...) {
    qCWarning(lcClose) << "the saved connection could not be cleared:"
                       << failureText(std::current_exception());
  }
}

QCoro::Task<void> WindowsCloseGuard::stopTunnel() {
  // True skips the abandon step, which otherwise gets 5000 ms.
  const bool stopped =
      co_await stopWithServiceFallback(m_deps.clock, m_deps.processes, m_deps.stopTunnel);
  if (stopped) co_return;
  // The forwarder ends with this process: resolver rules left behind would
  // send their names to an address where nothing answers.
  const bool abandoned = co_await withTimeout(m_deps.clock, m_deps.abandonTunnel(), kAbandonLimit);
  if (!abandoned) qCWarning(lcClose) << "the resolver rules could not be removed in time";
}

}  // namespace tarvolo
