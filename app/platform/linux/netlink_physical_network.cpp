#include "platform/linux/netlink_physical_network.h"

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <QFile>
#include <QHostAddress>
#include <QList>
#include <array>
#include <cerrno>
#include <cstring>

namespace tarvolo {
namespace {

constexpr int kReceiveBuffer = 32 * 1024;

// One datagram from the kernel (port 0); another sender's is read and
// dropped as empty. -1 when nothing could be read.
ssize_t receiveFromKernel(int fd, char* buffer, size_t size) {
  sockaddr_nl sender{};
  socklen_t senderLength = sizeof sender;
  const ssize_t length =
      ::recvfrom(fd, buffer, size, 0, reinterpret_cast<sockaddr*>(&sender), &senderLength);
  // Zero, not -1, for another sender: a negative length ends the dump loop, while zero holds no
  // message and lets the callers read on.
  if (length > 0 && (senderLength != sizeof sender || sender.nl_pid != 0)) return 0;
  return length;
}

// NLMSG_OK without its comparison of the header's unsigned length with the
// signed bytes left: a whole header, and a message that fits in what is left.
bool messageFits(const nlmsghdr* header, int left) {
  return left >= int(sizeof(nlmsghdr)) && header->nlmsg_len >= sizeof(nlmsghdr) &&
         header->nlmsg_len <= unsigned(left);
}

// Empty when the index no longer has an interface, which can happen between the dump and this
// lookup.
QString interfaceName(int index) {
  char name[IF_NAMESIZE] = {};
  return ::if_indextoname(unsigned(index), name) ? QString::fromLocal8Bit(name) : QString();
}

// The default routes of the main table of one family, or nothing when the
// dump cannot be had.
void dumpDefaultRoutes(int family, QList<DefaultRouteRow>& rows) {
  const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd < 0) return;
  const timeval patience{1, 0};  // the kernel answers at once; never block the loop for long
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  struct {
    nlmsghdr header;
    rtmsg message;
  } request{};
  request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
  request.header.nlmsg_type = RTM_GETROUTE;
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.header.nlmsg_seq = 1;
  request.message.rtm_family = static_cast<unsigned char>(family);
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(fd, &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel),
               sizeof kernel) < 0) {
    ::close(fd);
    return;
  }
  std::array<char, kReceiveBuffer> buffer{};
  bool done = false;
  while (!done) {
    const ssize_t length = receiveFromKernel(fd, buffer.data(), buffer.size());
    if (length < 0) break;
    int left = int(length);
    for (auto* header = reinterpret_cast<nlmsghdr*>(buffer.data()); messageFits(header, left);
         header = NLMSG_NEXT(header, left)) {
      if (header->nlmsg_type == NLMSG_DONE || header->nlmsg_type == NLMSG_ERROR) {
        done = true;
        break;
      }
      if (header->nlmsg_type != RTM_NEWROUTE) continue;
      const auto* route = static_cast<const rtmsg*>(NLMSG_DATA(header));
      if (route->rtm_dst_len != 0 || route->rtm_table != RT_TABLE_MAIN ||
          route->rtm_type != RTN_UNICAST)
        continue;
      DefaultRouteRow row;
      row.family = route->rtm_family == AF_INET ? 4 : 6;
      int attributesLeft = int(RTM_PAYLOAD(header));
      for (auto* attribute = RTM_RTA(route); RTA_OK(attribute, attributesLeft);
           attribute = RTA_NEXT(attribute, attributesLeft)) {
        const void* data = RTA_DATA(attribute);
        const size_t size = RTA_PAYLOAD(attribute);
        if (attribute->rta_type == RTA_GATEWAY && (size == 4 || size == 16)) {
          char text[INET6_ADDRSTRLEN] = {};
          if (::inet_ntop(size == 4 ? AF_INET : AF_INET6, data, text, sizeof text))
            row.nextHop = QString::fromLatin1(text);
        } else if (attribute->rta_type == RTA_OIF && size == sizeof(int)) {
          std::memcpy(&row.interfaceIndex, data, sizeof(int));
        } else if (attribute->rta_type == RTA_PRIORITY && size == sizeof(quint32)) {
          quint32 metric = 0;
          std::memcpy(&metric, data, sizeof metric);
          row.metric = metric;
        }
      }
      if (row.interfaceIndex > 0) {
        row.interfaceName = interfaceName(row.interfaceIndex);
        rows.append(row);
      }
    }
  }
  ::close(fd);
}

}  // namespace

NetlinkPhysicalNetwork::NetlinkPhysicalNetwork(QString resolverFile, bool notices)
    : m_resolverFile(std::move(resolverFile)), m_notices(notices) {}

NetlinkPhysicalNetwork::~NetlinkPhysicalNetwork() {
  // The notifier must go before its descriptor is closed, or it would watch a closed or reused
  // number.
  m_notifier.reset();
  if (m_noticeSocket >= 0) ::close(m_noticeSocket);
}

QList<DefaultRouteRow> NetlinkPhysicalNetwork::defaultRoutes() {
  QList<DefaultRouteRow> rows;
  dumpDefaultRoutes(AF_INET, rows);
  dumpDefaultRoutes(AF_INET6, rows);
  return rows;
}

QStringList NetlinkPhysicalNetwork::parseResolverFile(const QByteArray& text) {
  QStringList servers;
  for (const QByteArray& rawLine : text.split('\n')) {
    QList<QByteArray> fields = rawLine.simplified().split(' ');
    if (fields.size() == 2 && fields[0] == "nameserver") fields.removeFirst();
    if (fields.size() != 1) continue;
    QString address = QString::fromLatin1(fields[0]);
    const QHostAddress parsed(address);
    if (parsed.isNull() || !parsed.scopeId().isEmpty()) continue;
    // The normal spelling makes repeats comparable: "2001:DB8:0::1" and "2001:db8::1" count as one
    // server.
    address = parsed.toString();
    if (!servers.contains(address)) servers << address;
  }
  return servers;
}

// The indices matter only in being there or not; a file that cannot be opened gives an empty list
// too.
QStringList NetlinkPhysicalNetwork::dnsServers(const QList<int>& interfaceIndices) {
  if (interfaceIndices.isEmpty()) return {};
  QFile file(m_resolverFile);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return parseResolverFile(file.read(64 * 1024));
}

// A later call swaps the callback and keeps the open socket. When the socket or bind fails,
// m_noticeSocket stays -1, so the next call tries again.
bool NetlinkPhysicalNetwork::notifyChanges(std::function<void()> changed) {
  m_changed = std::move(changed);
  if (!m_notices) return false;
  if (m_noticeSocket >= 0) return true;
  const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
  if (fd < 0) return false;
  sockaddr_nl groups{};
  groups.nl_family = AF_NETLINK;
  groups.nl_groups =
      RTMGRP_LINK | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&groups), sizeof groups) < 0) {
    ::close(fd);
    return false;
  }
  m_noticeSocket = fd;
  m_notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
  QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(),
                   [this] { drainNotices(); });
  return true;
}

void NetlinkPhysicalNetwork::drainNotices() {
  // One call for everything waiting: a burst of changes is one notice.
  std::array<char, kReceiveBuffer> buffer{};
  bool any = false;
  // The cap keeps a steady stream of notices from holding the event loop; what is left keeps the
  // socket readable, so the notifier fires again.
  for (int read = 0; read < 64; ++read) {
    const ssize_t length = receiveFromKernel(m_noticeSocket, buffer.data(), buffer.size());
    if (length < 0 && errno == ENOBUFS) {  // notices were lost: something changed
      any = true;
      continue;
    }
    if (length < 0) break;
    any = any || length > 0;
  }
  if (any && m_changed) m_changed();
}

}  // namespace tarvolo
