#pragma once

#include <QAbstractNativeEventFilter>
#include <functional>

#include "platform/wake_notices.h"

namespace tarvolo {

// Wakes on Windows: a native event filter on the application sees the
// power broadcast of a resume that Windows sends the program's window.
// A resume that comes with both of its broadcasts is told once.
class PowerBroadcastWakeNotices : public WakeNotices, private QAbstractNativeEventFilter {
 public:
  ~PowerBroadcastWakeNotices() override;
  bool notifyWakes(std::function<void()> woke) override;

 private:
  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

  std::function<void()> m_woke;
  bool m_installed = false;
  qint64 m_lastToldMs = -1;
};

}  // namespace tarvolo
