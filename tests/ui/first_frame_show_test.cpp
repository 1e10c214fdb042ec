// The program's window shows up with its first frame, not before it.
#include "first_frame_show.h"

#include <gtest/gtest.h>

#include <QQuickView>
#include <QSignalSpy>

namespace tarvolo {
namespace {

TEST(FirstFrameShow, TheWindowIsSeenOnlyOnceItsFirstFrameIsDrawn) {
  QQuickView view;
  view.resize(120, 80);
  view.setColor(Qt::darkBlue);
  QSignalSpy swapped(&view, &QQuickWindow::frameSwapped);
  host::showAtFirstFrame(view);
  EXPECT_TRUE(view.isVisible());
  EXPECT_EQ(view.opacity(), 0.0) << "shown, but nothing to see before a frame";
  ASSERT_TRUE(swapped.wait(10000));
  EXPECT_EQ(view.opacity(), 1.0);
  view.setOpacity(0.5);  // later frames change nothing
  view.update();
  swapped.wait(1000);
  EXPECT_EQ(view.opacity(), 0.5);
}

}  // namespace
}  // namespace tarvolo
