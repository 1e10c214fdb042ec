/*
 * Answers folder and reveal requests from the test folder when set, else from the next shell if
 * any.
 */
#include "recorded_desktop_shell.h"

#include <QSysInfo>

namespace tarvolo::host {

QString RecordedDesktopShell::desktopFolder() const {
  if (!m_desktop.isEmpty()) return m_desktop;
  return m_next ? m_next->desktopFolder() : QString();
}

QString RecordedDesktopShell::documentsFolder() const {
  if (!m_desktop.isEmpty()) return QString();
  return m_next ? m_next->documentsFolder() : QString();
}

bool RecordedDesktopShell::revealFile(const QString& path) {
  // Noted first, so a request that fails is listed too.
  m_revealed.append(path);
  if (!m_desktop.isEmpty()) return true;
  return m_next && m_next->revealFile(path);
}

// The test folder changes nothing here.
QString RecordedDesktopShell::systemDescription() const {
  return m_next ? m_next->systemDescription() : QSysInfo::prettyProductName();
}

}  // namespace tarvolo::host
