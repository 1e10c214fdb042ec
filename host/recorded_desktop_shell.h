#pragma once

#include <QStringList>
#include <memory>

#include "platform/desktop_shell.h"

namespace tarvolo::host {

// Notes every file the program asks to show, for the window driver, then
// hands it on. `desktop` (a test's own folder) stands in for the user's
// Desktop and Documents; with it, nothing is handed on: a test opens no
// file manager. `next` may be null (no shell on this platform yet).
class RecordedDesktopShell final : public DesktopShell {
 public:
  RecordedDesktopShell(std::shared_ptr<DesktopShell> next, QString desktop)
      : m_next(std::move(next)), m_desktop(std::move(desktop)) {}

  QString desktopFolder() const override;
  QString documentsFolder() const override;
  bool revealFile(const QString& path) override;
  QString systemDescription() const override;

  // The files asked to be shown so far, oldest first.
  const QStringList& revealed() const { return m_revealed; }

 private:
  std::shared_ptr<DesktopShell> m_next;
  QString m_desktop;
  QStringList m_revealed;
};

}  // namespace tarvolo::host
