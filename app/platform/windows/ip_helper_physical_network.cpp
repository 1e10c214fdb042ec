/*
 * Converts the Win32 route and DNS structs to Qt types and brings change notices from system
 * threads to the thread of m_loop. Each read queries the system afresh. m_noticePending folds a
 * burst of notices into one queued call, and m_changed is run only from that call.
 */
#include "platform/windows/ip_helper_physical_network.h"

#include <QMetaObject>

#include "platform/windows/ip_helper_network.h"

namespace tarvolo {

IpHelperPhysicalNetwork::IpHelperPhysicalNetwork(bool notices) : m_notices(notices) {}

// The notice ends first: its end waits for a system call under way.
IpHelperPhysicalNetwork::~IpHelperPhysicalNetwork() { m_notice.reset(); }

QList<DefaultRouteRow> IpHelperPhysicalNetwork::defaultRoutes() {
  QList<DefaultRouteRow> rows;
  for (const win32::DefaultRoute& route : win32::defaultRoutes()) {
    // Windows ranks routes by the sum of both metrics. Widening first keeps it from wrapping:
    // 4294967295 + 25 gives 4294967320, not 24.
    rows.append(DefaultRouteRow{route.family, QString::fromStdString(route.nextHop),
                                int(route.interfaceIndex),
                                QString::fromUtf8(route.interfaceAlias.c_str()),
                                qint64(route.routeMetric) + qint64(route.interfaceMetric)});
  }
  return rows;
}

QStringList IpHelperPhysicalNetwork::dnsServers(const QList<int>& interfaceIndices) {
  const std::vector<win32::InterfaceDns> interfaces = win32::interfacesWithDns();
  QStringList servers;
  // The order of the given indices decides the order of the servers; a repeated server keeps its
  // first place.
  for (const int index : interfaceIndices) {
    for (const win32::InterfaceDns& entry : interfaces) {
      if (int(entry.interfaceIndex) != index) continue;
      for (const std::string& server : entry.dnsServers) {
        const QString text = QString::fromStdString(server);
        if (!servers.contains(text)) servers << text;
      }
    }
  }
  return servers;
}

bool IpHelperPhysicalNetwork::notifyChanges(std::function<void()> changed) {
  if (!m_notices) return false;
  m_changed = std::move(changed);
  // A later call only swaps the callback and keeps the existing registration.
  if (m_notice) return m_notice->active();
  m_notice = std::make_unique<win32::NetworkChangeNotice>([this] {
    // On a system thread: one call waits on the loop at a time.
    if (m_noticePending.exchange(true)) return;
    QMetaObject::invokeMethod(
        &m_loop,
        [this] {
          // Cleared before the callback runs, so a change that arrives during it queues another
          // call.
          m_noticePending = false;
          if (m_changed) m_changed();
        },
        Qt::QueuedConnection);
  });
  return m_notice->active();
}

}  // namespace tarvolo
