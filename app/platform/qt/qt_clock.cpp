#include "platform/qt/qt_clock.h"

#include <QPointer>
#include <QTimer>

namespace tarvolo {
namespace {

class QtTimer final : public Timer {
 public:
  QtTimer(Milliseconds delay, TimerMode mode, std::function<void()> callback)
      : m_timer(new QTimer) {
    m_timer->setTimerType(Qt::PreciseTimer);
    m_timer->setSingleShot(mode == TimerMode::SingleShot);
    m_timer->setInterval(delay);
    QObject::connect(m_timer, &QTimer::timeout, m_timer, std::move(callback));
    m_timer->start();
  }
  // The handle may be destroyed from inside the timer's own callback, so the
  // QTimer is released through the event loop instead of deleted here.
  ~QtTimer() override {
    if (m_timer) {
      m_timer->stop();
      m_timer->disconnect();
      m_timer->deleteLater();
    }
  }
  void stop() override {
    if (m_timer) m_timer->stop();
  }
  bool isActive() const override { return m_timer && m_timer->isActive(); }

 private:
  QPointer<QTimer> m_timer;
};

}  // namespace

WallTime QtClock::now() const { return std::chrono::system_clock::now(); }

std::unique_ptr<Timer> QtClock::startTimer(Milliseconds delay, TimerMode mode,
                                           std::function<void()> callback) {
  return std::make_unique<QtTimer>(delay, mode, std::move(callback));
}

}  // namespace tarvolo
