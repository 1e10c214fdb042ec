// The program's window shows up with its first frame, not before it.
#include "first_frame_show.h"

#include <gtest/gtest.h>

#include <QCoroTask>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>
#include <vector>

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

// What waits for the first frame resumes after it, in the order it began
// waiting; a wait that begins later ends at once.
TEST(FirstFrameShow, WhatWaitsForTheFrameGoesOnOnceItIsShown) {
  QQuickView view;
  view.resize(120, 80);
  host::FirstFrame frame;
  std::vector<int> resumed;
  auto waiter = [&](int number) -> QCoro::Task<void> {
    co_await frame.wait();
    resumed.push_back(number);
  };
  // Tasks start at once: both run up to their wait.
  auto first = waiter(1);
  auto second = waiter(2);
  EXPECT_TRUE(resumed.empty());
  host::showAtFirstFrame(view, &frame);
  EXPECT_FALSE(frame.shown());
  ASSERT_TRUE(QTest::qWaitFor([&] { return frame.shown(); }, 10000));
  EXPECT_EQ(view.opacity(), 1.0) << "marked only once the frame is seen";
  EXPECT_EQ(resumed, (std::vector<int>{1, 2}));
  auto late = waiter(3);
  EXPECT_EQ(resumed, (std::vector<int>{1, 2, 3}));
}

}  // namespace
}  // namespace tarvolo
