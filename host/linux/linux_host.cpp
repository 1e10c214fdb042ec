// Linux, the test bed of the Windows client.
#include <cstdio>

#include "host_platform.h"
#include "linux/stand_ins.h"

namespace tarvolo::host {

void prepareProcess() {}

void prepareEnvironment() {
#ifdef TARVOLO_DRIVER
  // The test bed's stand-ins for the Windows tools come first on PATH in
  // development builds only; a build without the driver runs what the
  // system has.
  prepareLinuxStandIns();
#endif
}

std::unique_ptr<WindowLook> applyWindowLook(QGuiApplication&, QWindow&) { return nullptr; }

void reportFatal(const QString& text) { std::fprintf(stderr, "%s\n", qPrintable(text)); }

}  // namespace tarvolo::host
