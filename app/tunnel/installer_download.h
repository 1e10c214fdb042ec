#pragma once

#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QString>

#include "platform/clock.h"
#include "platform/settings.h"
#include "system/state_directory.h"

namespace tarvolo {

// Downloads the official WireGuard installer into the state directory's
// "runtime" folder. The target is replaced only by a complete download, and
// no partial file is left behind in any case.
class InstallerDownload {
 public:
  InstallerDownload(QNetworkAccessManager& network, Clock& clock, const Settings& settings,
                    const StateDirectory& stateDirectory)
      : m_network(network),
        m_clock(clock),
        m_settings(settings),
        m_stateDirectory(stateDirectory) {}

  // The downloaded installer's path; throws Failure on any error.
  QCoro::Task<QString> downloadOfficialWireGuardInstaller();

  static constexpr qint64 kSmallestInstaller = 100000;

 private:
  QNetworkAccessManager& m_network;
  Clock& m_clock;
  Settings m_settings;
  const StateDirectory& m_stateDirectory;
};

}  // namespace tarvolo
