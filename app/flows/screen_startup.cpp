#include "flows/screen_startup.h"

#include <QLoggingCategory>

#include "platform/coro/start_detached.h"
#include "platform/failure.h"
#include "store/store_keys.h"

namespace tarvolo {
namespace {

Q_LOGGING_CATEGORY(lcStartup, "tarvolo.startup")

namespace keys = store_keys;

std::function<void(std::exception_ptr)> logAs(const char* name) {
  return [name](std::exception_ptr error) {
    qCInfo(lcStartup) << name << "ended with" << failureText(error);
  };
}

}  // namespace

void ScreenStartup::initState() {
  if (m_observer) return;
  m_observer = m_deps.lifecycle.addObserver([this](AppLifecycleState lifecycleState) {
    if (m_frameShown) m_deps.foreground.didChangeAppLifecycleState(lifecycleState);
  });
  if (m_deps.firstFrameShown) {
    // Before the start-up's own wait for the frame, so it counts first.
    // It only notes the frame; it cannot fail but for a lost frame, and
    // the start-up's own wait has its time limit.
    startDetachedDroppingFailure(noteFirstFrame(), "noting the first frame");
  } else {
    m_frameShown = true;
  }
  startDetached(bootstrap(), [](std::exception_ptr error) {
    qCWarning(lcStartup) << "start-up ended early:" << failureText(error);
  });
}

void ScreenStartup::dispose() {
  if (m_observer) m_deps.lifecycle.removeObserver(*m_observer);
  m_observer.reset();
  m_deps.run.stopWatch();
  m_deps.state.detach();
}

QCoro::Task<void> ScreenStartup::noteFirstFrame() {
  co_await m_deps.firstFrameShown();
  m_frameShown = true;
}

QCoro::Task<void> ScreenStartup::bootstrap() {
  co_await load();
  startDetached(m_deps.metadata.meta(), logAs("metadata request"));
}

QCoro::Task<void> ScreenStartup::load() {
  HomePageState& state = m_deps.state;
  std::shared_ptr<LocalStore> store = co_await m_deps.openStore();
  m_deps.tunnel.restorePolicy();

  m_deps.session.setToken(store->getString(keys::kToken).value_or(QString()));
  m_deps.servers.loadStoredChoices(*store);
  m_deps.servers.loadCachedServers(*store);
  const QString lastServerId = store->getString(keys::kLastServerId).value_or(QString());
  m_deps.control.takeSavedServer(
      lastServerId,
      serverDisplayName(lastServerId, store->getString(keys::kLastServerName).value_or(QString())));

  if (state.signedIn()) co_await restoreSubscriptionCache(*store);

  // What the first frame shows is in place; the tunnel's programs and the
  // panel's requests wait for it, so that the window is not kept waiting.
  // The boot policy's service check shows nothing and may come this late.
  if (m_deps.firstFrameShown) co_await m_deps.firstFrameShown();
  co_await m_deps.tunnel.normalizeWindowsBootPolicy();
  if (state.signedIn()) {
    startDetached(m_deps.subscription.validate(true), logAs("subscription check"));
    startDetached(m_deps.servers.refreshServerChoices(), logAs("server refresh"));
  }

  co_await m_deps.control.syncVpnState();
  if (state.connection().connected()) {
    startDetached(m_deps.control.restoreNativeControlIfNeeded(), logAs("restore"));
    startDetached(m_deps.watch.verifyLiveConnection(), logAs("live check"));
  }
  state.redraw();
}

QCoro::Task<void> ScreenStartup::restoreSubscriptionCache(LocalStore& store) {
  co_await m_deps.subscription.restoreSubscriptionCache(store);
  m_deps.state.redraw();
}

}  // namespace tarvolo
