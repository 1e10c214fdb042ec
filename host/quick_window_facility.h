/*
 * Adapts a window owned elsewhere to the WindowFacility interface, and as a QObject can also
 * filter that window's events to hold back a close.
 */
#pragma once

#include <QList>
#include <QObject>
#include <QQuickWindow>

#include "platform/window_facility.h"

namespace tarvolo::host {

// The window operations over the host's Qt Quick window.
class QuickWindowFacility final : public QObject, public WindowFacility {
 public:
  explicit QuickWindowFacility(QQuickWindow& window);

  QCoro::Task<void> ensureInitialized() override;
  std::optional<QSizeF> workArea() const override;
  QCoro::Task<void> setSize(double width, double height) override;
  QCoro::Task<void> setMinimumSize(double width, double height) override;
  QCoro::Task<void> setMaximumSize(double width, double height) override;
  QCoro::Task<void> center() override;
  QCoro::Task<void> setResizable(bool resizable) override;
  QCoro::Task<void> setMaximizable(bool maximizable) override;
  void addListener(WindowEventListener* listener) override;
  QCoro::Task<void> setPreventClose(bool prevent) override;
  QCoro::Task<void> destroy() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Held by reference, so the window must outlive every call made here.
  QQuickWindow& m_window;
  // Not owned and with no way to remove one: a listener must stay valid for as long as a prevented
  // close can reach it.
  QList<WindowEventListener*> m_listeners;
  bool m_preventClose = false;
};

}  // namespace tarvolo::host
