#pragma once

#include "platform/desktop_shell.h"
#include "platform/url_launcher.h"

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

// Web pages opened by the desktop's own shell, so that the browser starts
// as the user, unelevated: never by this program (ShellExecute here would
// run the user's registry classes' command as administrator). Nothing is
// started when the shell cannot be reached.
class WindowsUserPages final : public UrlLauncher {
 public:
  QCoro::Task<bool> open(QUrl url) override;
};

}  // namespace tarvolo
