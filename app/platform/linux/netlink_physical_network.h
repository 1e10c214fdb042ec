#pragma once

#include <QSocketNotifier>
#include <QString>
#include <memory>

#include "platform/physical_network.h"

namespace tarvolo {

// The Linux twin of the Windows IP Helper reader, for the test bed: the
// default routes from rtnetlink (route metric as their metric; Linux keeps
// no interface metric), the interfaces' names from their indices, and
// change notices from rtnetlink's route and link groups. Linux has no DNS
// servers per interface: every interface has the servers of the machine's
// resolver file (`resolverFile`, lines "nameserver ADDRESS" or one address
// per line).
class NetlinkPhysicalNetwork : public PhysicalNetwork {
 public:
  // `notices`: false for a reader that gives no change notices.
  explicit NetlinkPhysicalNetwork(QString resolverFile, bool notices = true);
  ~NetlinkPhysicalNetwork() override;

  QList<DefaultRouteRow> defaultRoutes() override;
  QStringList dnsServers(const QList<int>& interfaceIndices) override;
  bool notifyChanges(std::function<void()> changed) override;

  // The DNS servers a resolver file names, in order, without repeats.
  static QStringList parseResolverFile(const QByteArray& text);

 private:
  void drainNotices();

  QString m_resolverFile;
  bool m_notices = true;
  int m_noticeSocket = -1;
  std::unique_ptr<QSocketNotifier> m_notifier;
  std::function<void()> m_changed;
};

}  // namespace tarvolo
