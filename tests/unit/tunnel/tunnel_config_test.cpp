#include "tunnel/tunnel_config.h"

#include <gtest/gtest.h>

#include "qt_printers.h"

namespace tarvolo {
namespace {

TEST(PrepareConfig, RewritesOnlyAllowedIpsAndIncludedApplications) {
  const std::pair<const char*, const char*> cases[] = {
      {"[Peer]\nAllowedIPs = 0.0.0.0/0, ::/0\n",
       "[Peer]\nAllowedIPs = 0.0.0.0/1, 128.0.0.0/1, ::/1, 8000::/1\n"},
      {"AllowedIPs=10.0.0.0/8,,0.0.0.0/0", "AllowedIPs= 10.0.0.0/8, 0.0.0.0/1, 128.0.0.0/1\n"},
      {"  allowedips =  ::/0 ", "allowedips = ::/1, 8000::/1\n"},  // the whole text is trimmed
      {"AllowedIPs", "AllowedIPs\n"},                              // no "=": unchanged
      {"[Interface]\r\nIncludedApplications = game.exe\r\nINCLUDEDAPPLICATIONS=x\rDNS = "
       "1.1.1.1\r\n\r\n",
       "[Interface]\nDNS = 1.1.1.1\n"},
      {"\n\n[Interface]\nPrivateKey = abc=\nAddress = 10.0.0.2/32\n\n\n",
       "[Interface]\nPrivateKey = abc=\nAddress = 10.0.0.2/32\n"},
      {"Endpoint = 1.2.3.4:51820 # 0.0.0.0/0", "Endpoint = 1.2.3.4:51820 # 0.0.0.0/0\n"},
      {"", "\n"},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(prepareConfig(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
  }
}

TEST(TunnelOwnAddresses, InterfaceAddressesDnsServersAndEndpointsThatAreAddresses) {
  const QString config = QStringLiteral(
      "[Interface]\nPrivateKey = abc=\nAddress = 10.66.0.2/32, fd00:66::2/128\n"
      "DNS = 10.66.0.1, dns.example\n[Peer]\nEndpoint = 198.18.50.1:51820\n"
      "[Peer]\nendpoint=[fd00:50::1]:51820\n[Peer]\nEndpoint = vpn.example:51820\n"
      "AllowedIPs = 0.0.0.0/0\n");
  EXPECT_EQ(tunnelOwnAddresses(config),
            QStringList({"10.66.0.2", "fd00:66::2", "10.66.0.1", "198.18.50.1", "fd00:50::1"}));
}

TEST(ProbeTarget, TheDnsServerElseTheFirstHostOfTheAddressRange) {
  const std::pair<const char*, const char*> cases[] = {
      {"Address = 10.66.0.2/32\nDNS = 10.66.0.1, 1.1.1.1\n", "10.66.0.1"},
      {"Address = 10.66.0.2/32\nDNS = dns.example, fd00:66::1\n", "fd00:66::1"},
      {"[Interface]\naddress=10.8.0.7/24\n", "10.8.0.1"},
      {"Address = fd00:8::7/64, 10.8.4.9/22\n", "10.8.4.1"},
      {"Address = 10.66.0.2/32\n", ""},  // one host: nothing at the server's end
      {"Address = 10.0.0.9/8\n", ""},    // too wide to guess
      {"DNS = dns.example\n", ""},
      {"", ""},
  };
  for (const auto& [config, target] : cases) {
    EXPECT_EQ(probeTarget(QString::fromUtf8(config)), QString::fromUtf8(target)) << config;
  }
}

}  // namespace
}  // namespace tarvolo
