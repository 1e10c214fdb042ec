#include "first_frame_show.h"

#include <QQuickWindow>
#include <QTimer>
#include <memory>

namespace tarvolo::host {

void FirstFrame::markShown() {
  if (m_shown) return;
  m_shown = true;
  std::vector<std::coroutine_handle<>> waiting;
  waiting.swap(m_waiting);
  for (std::coroutine_handle<> handle : waiting) handle.resume();
}

void showAtFirstFrame(QQuickWindow& window, FirstFrame* frame) {
  window.setOpacity(0.0);
  auto connection = std::make_shared<QMetaObject::Connection>();
  *connection =
      QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&window, connection, frame] {
        QObject::disconnect(*connection);
        window.setOpacity(1.0);
        // What waits for the frame starts after everything the frame brings.
        if (frame) QTimer::singleShot(0, &window, [frame] { frame->markShown(); });
      });
  window.show();
  // A window that draws nothing (started minimised) keeps nothing waiting
  // for long.
  if (frame) QTimer::singleShot(kLongestFrameWait, &window, [frame] { frame->markShown(); });
}

}  // namespace tarvolo::host
