// Linux, the test bed of the Windows client.
#include <cstdio>

#include "host_platform.h"
#include "linux/stand_ins.h"

namespace tarvolo::host {

void prepareProcess() {}

void prepareEnvironment() { prepareLinuxStandIns(); }

std::unique_ptr<WindowLook> applyWindowLook(QGuiApplication&, QWindow&) { return nullptr; }

void reportFatal(const QString& text) { std::fprintf(stderr, "%s\n", qPrintable(text)); }

}  // namespace tarvolo::host
