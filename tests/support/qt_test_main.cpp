// Test entry point: GoogleTest on a Qt event loop (GUI-less, or GUI on the
// offscreen platform when built with TARVOLO_TEST_GUI).
#include <gtest/gtest.h>

#ifdef TARVOLO_TEST_GUI
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
#ifdef TARVOLO_TEST_GUI
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QT_QUICK_BACKEND", "software");
#endif
  TestApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
