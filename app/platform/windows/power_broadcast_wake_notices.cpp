#include "platform/windows/power_broadcast_wake_notices.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include "platform/windows/power_resume.h"

namespace tarvolo {
namespace {

// The second broadcast of one resume comes within moments of the first.
constexpr qint64 kOneResumeMs = 5000;

}  // namespace

PowerBroadcastWakeNotices::~PowerBroadcastWakeNotices() {
  if (m_installed && QCoreApplication::instance())
    QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool PowerBroadcastWakeNotices::notifyWakes(std::function<void()> woke) {
  m_woke = std::move(woke);
  if (!m_installed && QCoreApplication::instance()) {
    QCoreApplication::instance()->installNativeEventFilter(this);
    m_installed = true;
  }
  return m_installed;
}

bool PowerBroadcastWakeNotices::nativeEventFilter(const QByteArray& eventType, void* message,
                                                  qintptr* result) {
  Q_UNUSED(result);
  if (eventType != "windows_generic_MSG" || !win32::isResumeMessage(message)) return false;
  const qint64 now = QDeadlineTimer::current().deadline();
  const bool sameResume = m_lastToldMs >= 0 && now - m_lastToldMs < kOneResumeMs;
  m_lastToldMs = now;
  // Told after the message is handled: what it starts runs on the event
  // loop, never inside the window procedure.
  if (!sameResume && m_woke) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [this] {
          if (m_woke) m_woke();
        },
        Qt::QueuedConnection);
  }
  return false;  // Windows and Qt see the broadcast as before
}

}  // namespace tarvolo
