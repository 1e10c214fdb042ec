/*
 * Computes the window's size from the work area and checks that it reaches the window facility as
 * size, min and max, with center last. The fake facility records each operation as text, so values
 * and order are compared together.
 */
#include "application/window_fitting.h"

#include <gtest/gtest.h>

#include "fake_window_facility.h"
#include "task_runner.h"

namespace tarvolo::testing {
namespace {

struct SizeCase {
  const char* name;
  std::optional<QSizeF> workArea;  // nothing: the platform cannot tell
  WindowSize expected;
};

TEST(WindowFitting, SizeFromTheWorkArea) {
  // 24 comes off each dimension, then width is held to 360..440 and height to 540..860: 400 gives
  // 376, while 500 gives 476 and so 540. Zero or negative areas get the largest size, an unknown
  // one 440x720.
  const SizeCase cases[] = {
      {"full HD", QSizeF(1920, 1040), {440, 860}},
      {"laptop", QSizeF(1366, 728), {440, 704}},
      {"short", QSizeF(1280, 500), {440, 540}},
      {"narrow", QSizeF(400, 900), {376, 860}},
      {"very narrow", QSizeF(100, 100), {360, 540}},
      {"fractions", QSizeF(1000.5, 700.25), {440, 676.25}},
      {"zeros", QSizeF(0, 0), {440, 860}},
      {"negative", QSizeF(-5, -7), {440, 860}},
      {"unknown", std::nullopt, {440, 720}},
  };
  for (const SizeCase& c : cases) {
    FakeWindowFacility window;
    window.area = c.workArea;
    EXPECT_EQ(runTask(fitWindowsWindowToWorkArea(window)), c.expected) << c.name;
    const QString size = QStringLiteral("%1x%2").arg(c.expected.width).arg(c.expected.height);
    EXPECT_EQ(window.operations,
              QStringList({QStringLiteral("size ") + size, QStringLiteral("min ") + size,
                           QStringLiteral("max ") + size, QStringLiteral("center")}))
        << c.name;
  }
}

TEST(WindowFitting, AFailingWindowOperationIsSkippedAndTheOthersRun) {
  FakeWindowFacility window;
  window.area = QSizeF(1366, 728);
  window.failing = {QStringLiteral("size"), QStringLiteral("max")};
  EXPECT_EQ(runTask(fitWindowsWindowToWorkArea(window)), (WindowSize{440, 704}));
  // The fake records failing operations too, so the full list proves that neither failure cut the
  // sequence short.
  EXPECT_EQ(window.operations,
            QStringList({"size 440x704", "min 440x704", "max 440x704", "center"}));
}

}  // namespace
}  // namespace tarvolo::testing
