#pragma once

#include "platform/desktop_shell.h"

namespace tarvolo {

// Windows' own: the Desktop and Documents known folders of the user whose
// token this program runs with (never environment variables), a file shown
// in Explorer started by the desktop's own shell (never by this program,
// which runs as administrator), and Windows' version as the kernel and the
// registry give it.
class WindowsDesktopShell final : public DesktopShell {
 public:
  QString desktopFolder() const override;
  QString documentsFolder() const override;
  bool revealFile(const QString& path) override;
  QString systemDescription() const override;
};

}  // namespace tarvolo
