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

}  // namespace
}  // namespace tarvolo
