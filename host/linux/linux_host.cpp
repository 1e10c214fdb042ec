// Linux, the test bed of the Windows client.
#include <unistd.h>

#include <QFileInfo>
#include <cstdio>

#include "application/install_folder.h"
#include "host_platform.h"
#include "linux/stand_ins.h"
#include "platform/linux/posix_protected_folders.h"
#include "platform/qt/system_environment.h"

namespace tarvolo::host {

void prepareProcess() {}

std::optional<QString> installFolderRefusal() {
  const SystemEnvironment environment;
  const PosixProtectedFolders folders(environment);
  return tarvolo::installFolderRefusal(
      ::geteuid() == 0, folders, QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath());
}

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
