#include "split_tunnel/forwarder/notifier_pool.h"

#include <QTimer>

namespace tarvolo {

NotifierPool::Notifier::Notifier() {
  QObject::connect(&m_notifier, &QSocketNotifier::activated, &m_notifier, [this] {
    // Held outside while it runs: the callback may give this notifier back,
    // and the next user may set a new callback, before it returns.
    const quint64 use = m_use;
    std::function<void()> callback = std::move(m_onReadable);
    if (callback) callback();
    if (m_use == use && !m_onReadable) m_onReadable = std::move(callback);
  });
}

NotifierPool::Notifier* NotifierPool::take(qintptr socket, std::function<void()> onReadable) {
  std::unique_ptr<Notifier> notifier;
  if (m_idle.empty()) {
    notifier = std::make_unique<Notifier>();
  } else {
    notifier = std::move(m_idle.back());
    m_idle.pop_back();
  }
  ++notifier->m_use;
  notifier->m_onReadable = std::move(onReadable);
  notifier->m_notifier.setSocket(socket);
  notifier->m_notifier.setEnabled(true);
  return notifier.release();
}

void NotifierPool::give(Notifier* notifier) {
  notifier->m_notifier.setEnabled(false);
  if (m_idle.size() < kMaxIdle) {
    m_idle.emplace_back(notifier);
  } else {
    // Possibly inside its own signal: released through the event loop.
    notifier->m_onReadable = nullptr;
    QTimer::singleShot(0, [notifier] { delete notifier; });
  }
}

}  // namespace tarvolo
