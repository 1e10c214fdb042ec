#pragma once

#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QString>

#include "platform/clock.h"
#include "platform/settings.h"
#include "run_files/state_files.h"

namespace tarvolo {

// Downloads the official WireGuard installer into the "runtime" folder of
// the admin folder, where no one but administrators can change it between
// its check and its run. The target is replaced only by a complete
// download, and no partial file is left behind in any case. Redirects are
// not followed; the answer's head has 45 s, the body 10 min in all and 30 s
// without a byte, and it may not pass 32 MiB.
class InstallerDownload {
 public:
  InstallerDownload(QNetworkAccessManager& network, Clock& clock, const Settings& settings,
                    const StateFiles& adminFiles)
      : m_network(network), m_clock(clock), m_settings(settings), m_adminFiles(adminFiles) {}

  // The downloaded installer's path; throws Failure on any error.
  QCoro::Task<QString> downloadOfficialWireGuardInstaller();
  // The admin folder's runtime folder, made when missing; throws Failure.
  QString runtimeFolder() const;

  static constexpr qint64 kSmallestInstaller = 100000;
  static constexpr qint64 kLargestInstaller = 32 * 1024 * 1024;

 private:
  QNetworkAccessManager& m_network;
  Clock& m_clock;
  Settings m_settings;
  const StateFiles& m_adminFiles;
};

}  // namespace tarvolo
