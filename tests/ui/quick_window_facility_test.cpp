// The window operations on a real Qt Quick window.
#include "quick_window_facility.h"

#include <gtest/gtest.h>

#include <QQuickView>

#include "task_runner.h"

namespace tarvolo {
namespace {

TEST(QuickWindowFacility, TheMaximiseButtonGoesAndComesAloneTheFixedFrameStays) {
  QQuickView view;
  // As the Windows host sets it up: a fixed frame.
  view.setFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                Qt::MSWindowsFixedSizeDialogHint);
  host::QuickWindowFacility window(view);
  for (const bool maximizable : {false, true, false}) {
    SCOPED_TRACE(maximizable);
    testing::runTask(window.setMaximizable(maximizable));
    const Qt::WindowFlags flags = view.flags();
    EXPECT_TRUE(flags.testFlag(Qt::MSWindowsFixedSizeDialogHint));
    EXPECT_EQ(flags.testFlag(Qt::WindowMaximizeButtonHint), maximizable);
    EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint) && flags.testFlag(Qt::WindowTitleHint) &&
                flags.testFlag(Qt::WindowMinimizeButtonHint) &&
                flags.testFlag(Qt::WindowCloseButtonHint));
  }
}

}  // namespace
}  // namespace tarvolo
