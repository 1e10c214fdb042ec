/*
 * Answers a wake notice with fresh checks of the live connection. The prober's window restarts
 * synchronously; the follower and the live check are then started detached, so woke() returns
 * without waiting for either, and their failures cannot reach the notifier.
 */
#include "connection/wake_handling.h"

#include <QLoggingCategory>

#include "platform/coro/start_detached.h"
#include "platform/failure.h"

namespace tarvolo {
namespace {

Q_LOGGING_CATEGORY(lcWake, "tarvolo.connection.wake")

}  // namespace

WakeHandling::~WakeHandling() {
  // An empty callback takes the place of the one holding `this`, which is about to dangle.
  if (m_notices) m_notices->notifyWakes({});
}

bool WakeHandling::start(WakeNotices& notices) {
  m_notices = &notices;
  return notices.notifyWakes([this] { woke(); });
}

void WakeHandling::woke() {
  const HomePageState& state = m_deps.state;
  if (!state.connection().connected()) {
    qCInfo(lcWake) << "the machine woke; no connection to look at";
    return;
  }
  qCInfo(lcWake) << "the machine woke; the connection is looked at again";
  if (m_deps.prober) m_deps.prober->startFreshWindow();
  if (m_deps.follower)
    startDetachedDroppingFailure(m_deps.follower->follow(), "following the network after a wake");
  startDetached(m_deps.watch.verifyLiveConnection(), [](std::exception_ptr error) {
    qCInfo(lcWake) << "the live check after a wake ended with" << failureText(error);
  });
}

}  // namespace tarvolo
