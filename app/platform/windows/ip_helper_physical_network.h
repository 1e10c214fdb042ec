#pragma once

#include <QObject>
#include <atomic>
#include <memory>

#include "platform/physical_network.h"

namespace tarvolo {
namespace win32 {
class NetworkChangeNotice;
}

// The physical network on Windows, from the IP Helper API: the default
// routes with their route and interface metrics and aliases, the DNS
// servers of each interface, and the system's route and interface change
// notices brought to the event loop.
class IpHelperPhysicalNetwork : public PhysicalNetwork {
 public:
  // `notices`: false for a reader that gives no change notices.
  explicit IpHelperPhysicalNetwork(bool notices = true);
  ~IpHelperPhysicalNetwork() override;

  QList<DefaultRouteRow> defaultRoutes() override;
  QStringList dnsServers(const QList<int>& interfaceIndices) override;
  bool notifyChanges(std::function<void()> changed) override;

 private:
  bool m_notices = true;
  QObject m_loop;  // where the notices are delivered; goes after the notice
  std::function<void()> m_changed;
  std::atomic<bool> m_noticePending{false};
  std::unique_ptr<win32::NetworkChangeNotice> m_notice;
};

}  // namespace tarvolo
