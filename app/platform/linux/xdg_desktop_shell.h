#pragma once

#include <utility>

#include "platform/desktop_shell.h"
#include "platform/environment.h"

namespace tarvolo {

// The Linux twin of the user's desktop: the Desktop and Documents folders
// as the XDG user directories name them (they follow HOME and
// user-dirs.dirs), the folder of a file opened with the desktop's opener
// (xdg-open: it cannot select the file), and the system as Qt names it.
// Linux has no running shell of the user to hand the opening to: the
// opener is started as the session's user (session_user.h), never as root.
class XdgDesktopShell final : public DesktopShell {
 public:
  // `opener` is the program that opens a folder in the desktop's file
  // manager; `environment` (which outlives this) says whether a display is
  // there to show it on.
  explicit XdgDesktopShell(const Environment& environment,
                           QString opener = QStringLiteral("/usr/bin/xdg-open"))
      : m_environment(environment), m_opener(std::move(opener)) {}

  // Empty unless the folder exists and is not the home folder itself
  // (user-dirs.dirs names HOME for a folder the user has not got).
  QString desktopFolder() const override;
  QString documentsFolder() const override;
  // False, starting nothing, for a path that is not absolute, holds a
  // quote or a control character, or is not an existing file; and when
  // there is no display (DISPLAY, WAYLAND_DISPLAY) or the opener cannot be
  // started, or (as root) the session's user is not known. Else the opener
  // runs detached on the file's folder, as the session's user.
  bool revealFile(const QString& path) override;
  // "Debian GNU/Linux 12 (bookworm) (kernel 6.1.0-18-amd64, x86_64)".
  QString systemDescription() const override;

 private:
  bool displayPresent() const;

  const Environment& m_environment;
  QString m_opener;
};

}  // namespace tarvolo
