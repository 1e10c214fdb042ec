/*
 * Turns the IP Helper's route and adapter tables into plain structs and passes on its change
 * callbacks. defaultRoutes() walks the forwarding table and joins each default route, by interface
 * index, with an alias from interfacesWithDns() and a metric from interfaceMetric(); addresses
 * become text in sockaddrText(). A failed system read shows as an empty result or a zero metric.
 * NetworkChangeNotice stands apart: it registers its own address with the system, which is why it
 * cannot be copied.
 */
#include "platform/windows/ip_helper_network.h"

#include <map>
#include <memory>

#include "platform/windows/win32_text.h"

namespace tarvolo::win32 {
namespace {

std::string sockaddrText(const sockaddr* address) {
  if (!address) return {};
  char text[INET6_ADDRSTRLEN] = {};
  if (address->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    if (::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text)) return text;
  } else if (address->sa_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    if (::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text)) return text;
  }
  return {};
}

// A function of the IP Helper library that not every system has (wine
// lacks some): null when absent, where an import would end the process.
template <typename Function>
Function optionalIpHelper(const char* name) {
  // A library already loaded is used as it is. The handle is not freed here, so the function
  // pointers the caller keeps in statics stay valid.
  HMODULE library = ::GetModuleHandleW(L"iphlpapi.dll");
  if (!library) library = ::LoadLibraryW(L"iphlpapi.dll");
  return library
             ? reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(library, name)))
             : nullptr;
}

unsigned long interfaceMetric(ADDRESS_FAMILY family, NET_IFINDEX index) {
  using Initialize = VOID(WINAPI*)(PMIB_IPINTERFACE_ROW);
  using Get = DWORD(WINAPI*)(PMIB_IPINTERFACE_ROW);
  // Each lookup runs once per process, and a missing function stays null, so later calls give 0
  // without searching again.
  static const auto initialize = optionalIpHelper<Initialize>("InitializeIpInterfaceEntry");
  static const auto get = optionalIpHelper<Get>("GetIpInterfaceEntry");
  if (!initialize || !get) return 0;
  MIB_IPINTERFACE_ROW row{};
  // This fills the whole row with defaults, so it has to run before the family and index, the
  // lookup's keys, are set.
  initialize(&row);
  row.Family = family;
  row.InterfaceIndex = index;
  if (get(&row) != NO_ERROR) return 0;
  return row.Metric;
}

// The adapters' list, grown until it fits; empty when it cannot be read.
std::unique_ptr<char[]> adapterList() {
  const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_UNICAST;
  // A first guess. On ERROR_BUFFER_OVERFLOW the call writes the size it needs into `size`, and the
  // next turn allocates that much. The list can grow between two calls, hence more than one retry,
  // with a limit so that the loop ends.
  ULONG size = 16 * 1024;
  for (int attempt = 0; attempt < 4; ++attempt) {
    auto buffer = std::make_unique<char[]>(size);
    const ULONG result = ::GetAdaptersAddresses(
        AF_UNSPEC, flags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.get()), &size);
    if (result == NO_ERROR) return buffer;
    if (result != ERROR_BUFFER_OVERFLOW) return nullptr;
  }
  return nullptr;
}

}  // namespace

std::string addressText(const SOCKADDR_INET& address) {
  return sockaddrText(reinterpret_cast<const sockaddr*>(&address));
}

std::vector<InterfaceDns> interfacesWithDns() {
  std::vector<InterfaceDns> interfaces;
  const std::unique_ptr<char[]> list = adapterList();
  if (!list) return interfaces;
  // The nodes, names and addresses all lie inside the one buffer, so `list` must live as long as
  // the walk; the entries keep copies.
  for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(list.get()); adapter;
       adapter = adapter->Next) {
    InterfaceDns entry;
    // IfIndex is 0 on an adapter without IPv4; the IPv6 index then stands in for it.
    entry.interfaceIndex = adapter->IfIndex ? adapter->IfIndex : adapter->Ipv6IfIndex;
    if (adapter->FriendlyName) entry.alias = utf16ToUtf8(adapter->FriendlyName);
    for (auto* server = adapter->FirstDnsServerAddress; server; server = server->Next) {
      const std::string text = sockaddrText(server->Address.lpSockaddr);
      if (!text.empty()) entry.dnsServers.push_back(text);
    }
    interfaces.push_back(std::move(entry));
  }
  return interfaces;
}

std::vector<DefaultRoute> defaultRoutes() {
  std::vector<DefaultRoute> routes;
  MIB_IPFORWARD_TABLE2* table = nullptr;
  if (::GetIpForwardTable2(AF_UNSPEC, &table) != NO_ERROR || !table) return routes;
  // Built once before the loop, so the adapters are not listed again for each route.
  std::map<unsigned long, std::string> aliases;
  for (const InterfaceDns& entry : interfacesWithDns()) aliases[entry.interfaceIndex] = entry.alias;
  for (ULONG i = 0; i < table->NumEntries; ++i) {
    const MIB_IPFORWARD_ROW2& row = table->Table[i];
    if (row.DestinationPrefix.PrefixLength != 0) continue;
    const ADDRESS_FAMILY family = row.DestinationPrefix.Prefix.si_family;
    if (family != AF_INET && family != AF_INET6) continue;
    DefaultRoute route;
    route.family = family == AF_INET ? 4 : 6;
    route.nextHop = addressText(row.NextHop);
    route.interfaceIndex = row.InterfaceIndex;
    route.routeMetric = row.Metric;
    route.interfaceMetric = interfaceMetric(family, row.InterfaceIndex);
    // An index missing from the map leaves the alias empty and the route is still reported.
    if (const auto alias = aliases.find(row.InterfaceIndex); alias != aliases.end())
      route.interfaceAlias = alias->second;
    routes.push_back(std::move(route));
  }
  ::FreeMibTable(table);
  return routes;
}

NetworkChangeNotice::NetworkChangeNotice(std::function<void()> changed)
    : m_changed(std::move(changed)) {
  // m_changed is set before this, since a callback may come on another thread as soon as the
  // registration stands. FALSE asks for no initial call. The two registrations fail independently,
  // and either one keeps the notice active.
  if (::NotifyRouteChange2(AF_UNSPEC, &NetworkChangeNotice::onRoute, this, FALSE, &m_route) !=
      NO_ERROR)
    m_route = nullptr;
  if (::NotifyIpInterfaceChange(AF_UNSPEC, &NetworkChangeNotice::onInterface, this, FALSE,
                                &m_interface) != NO_ERROR)
    m_interface = nullptr;
}

// Cancelling in the body keeps m_changed alive for a callback still running. As the cancel waits
// for that callback, `changed` must not destroy this object.
NetworkChangeNotice::~NetworkChangeNotice() {
  // CancelMibChangeNotify2 returns once no callback of the handle runs.
  if (m_route) ::CancelMibChangeNotify2(m_route);
  if (m_interface) ::CancelMibChangeNotify2(m_interface);
}

void CALLBACK NetworkChangeNotice::onRoute(PVOID context, PMIB_IPFORWARD_ROW2,
                                           MIB_NOTIFICATION_TYPE) {
  static_cast<NetworkChangeNotice*>(context)->m_changed();
}

void CALLBACK NetworkChangeNotice::onInterface(PVOID context, PMIB_IPINTERFACE_ROW,
                                               MIB_NOTIFICATION_TYPE) {
  static_cast<NetworkChangeNotice*>(context)->m_changed();
}

}  // namespace tarvolo::win32
