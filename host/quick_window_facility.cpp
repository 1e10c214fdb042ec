#include "quick_window_facility.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <cmath>

namespace tarvolo::host {
namespace {

// Rounds to the nearest whole pixel instead of cutting off: 439.6 gives 440, not 439.
QSize logicalSize(double width, double height) {
  return QSize(int(std::lround(width)), int(std::lround(height)));
}

}  // namespace

QuickWindowFacility::QuickWindowFacility(QQuickWindow& window) : m_window(window) {
  m_window.installEventFilter(this);
}

QCoro::Task<void> QuickWindowFacility::ensureInitialized() { co_return; }

std::optional<QSizeF> QuickWindowFacility::workArea() const {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return std::nullopt;
  // Leaves out space the system reserves, such as a taskbar. This is the primary screen, whereas
  // center() uses the screen the window is on.
  return QSizeF(screen->availableGeometry().size());
}

QCoro::Task<void> QuickWindowFacility::setSize(double width, double height) {
  m_window.resize(logicalSize(width, height));
  co_return;
}

QCoro::Task<void> QuickWindowFacility::setMinimumSize(double width, double height) {
  m_window.setMinimumSize(logicalSize(width, height));
  co_return;
}

QCoro::Task<void> QuickWindowFacility::setMaximumSize(double width, double height) {
  m_window.setMaximumSize(logicalSize(width, height));
  co_return;
}

QCoro::Task<void> QuickWindowFacility::center() {
  if (QScreen* screen = m_window.screen()) {
    const QRect area = screen->availableGeometry();
    // Adding the area's origin keeps the window on its own screen when that screen does not start
    // at 0,0. An area of 1920 by 1040 at 0,0 and a window of 440 by 860 give position 740,90.
    m_window.setPosition(area.x() + (area.width() - m_window.width()) / 2,
                         area.y() + (area.height() - m_window.height()) / 2);
  }
  co_return;
}

QCoro::Task<void> QuickWindowFacility::setResizable(bool resizable) {
  if (!resizable) {
    // Equal minimum and maximum pin the window at its present size. Both branches overwrite limits
    // set earlier through setMinimumSize or setMaximumSize.
    m_window.setMinimumSize(m_window.size());
    m_window.setMaximumSize(m_window.size());
  } else {
    m_window.setMinimumSize(QSize());
    // 16777215 is Qt's own ceiling for a window side, so this amounts to no maximum.
    m_window.setMaximumSize(QSize((1 << 24) - 1, (1 << 24) - 1));
  }
  co_return;
}

QCoro::Task<void> QuickWindowFacility::setMaximizable(bool maximizable) {
  // The flags the window has (a fixed frame's hint among them) stay.
  Qt::WindowFlags flags = m_window.flags() | Qt::Window | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;
  flags.setFlag(Qt::WindowMaximizeButtonHint, maximizable);
  m_window.setFlags(flags);
  co_return;
}

void QuickWindowFacility::addListener(WindowEventListener* listener) {
  // A listener added twice would otherwise be told twice of one close.
  if (!m_listeners.contains(listener)) m_listeners.append(listener);
}

QCoro::Task<void> QuickWindowFacility::setPreventClose(bool prevent) {
  m_preventClose = prevent;
  co_return;
}

QCoro::Task<void> QuickWindowFacility::destroy() {
  m_window.removeEventFilter(this);
  // The window goes from the screen at once; its native window goes with
  // the view as the program ends (main), after the event loop. Destroyed
  // here, inside the close's own window message, the Windows platform
  // plugin made it again for the events still queued for it and failed.
  m_window.hide();
  QCoreApplication::exit(0);
  co_return;
}

bool QuickWindowFacility::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &m_window && event->type() == QEvent::Close && m_preventClose) {
    // Both steps are needed: ignoring the event reports the close as refused, and returning true
    // keeps the window from handling it itself.
    event->ignore();
    for (WindowEventListener* listener : m_listeners) listener->onWindowClose();
    return true;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace tarvolo::host
