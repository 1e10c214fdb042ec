#pragma once
// The machine's default routes and its interfaces' DNS servers, read from
// the IP Helper API (no child process), and its notices of route and
// interface changes. Plain Win32, no Qt.
// The sockets' headers come before the IP Helper's, which need them.
#include <winsock2.h>
#include <ws2tcpip.h>
//
#include <iphlpapi.h>
#include <netioapi.h>

#include <functional>
#include <string>
#include <vector>

namespace tarvolo::win32 {

struct DefaultRoute {
  int family = 4;       // 4 or 6
  std::string nextHop;  // the address as text ("0.0.0.0" or "::" on-link)
  unsigned long interfaceIndex = 0;
  unsigned long routeMetric = 0;
  unsigned long interfaceMetric = 0;  // 0 when the interface cannot be read
  std::string interfaceAlias;         // UTF-8; "" when the interface is not listed
};

struct InterfaceDns {
  unsigned long interfaceIndex = 0;
  std::string alias;                    // the friendly name, UTF-8
  std::vector<std::string> dnsServers;  // as text, in the interface's order
};

// An address of either family as text (inet_ntop); "" for another family.
std::string addressText(const SOCKADDR_INET& address);

// Every route of the table with prefix length 0, both families, with its
// interface's metric and alias. Empty when the table cannot be read.
std::vector<DefaultRoute> defaultRoutes();

// Every interface the system lists, with its DNS servers. Empty when the
// list cannot be read.
std::vector<InterfaceDns> interfacesWithDns();

// Calls `changed` (on a system thread) after a route or an IP interface of
// either family changes, until destroyed. The destructor waits for a call
// under way to end.
class NetworkChangeNotice {
 public:
  explicit NetworkChangeNotice(std::function<void()> changed);
  ~NetworkChangeNotice();
  NetworkChangeNotice(const NetworkChangeNotice&) = delete;
  NetworkChangeNotice& operator=(const NetworkChangeNotice&) = delete;
  // False when the system gave neither notice.
  bool active() const { return m_route || m_interface; }

 private:
  static void CALLBACK onRoute(PVOID context, PMIB_IPFORWARD_ROW2, MIB_NOTIFICATION_TYPE);
  static void CALLBACK onInterface(PVOID context, PMIB_IPINTERFACE_ROW, MIB_NOTIFICATION_TYPE);

  std::function<void()> m_changed;
  HANDLE m_route = nullptr;
  HANDLE m_interface = nullptr;
};

}  // namespace tarvolo::win32
