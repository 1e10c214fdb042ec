#include "split_tunnel/bypass_rules.h"

#include <gtest/gtest.h>

namespace tarvolo::bypass_rules {
namespace {

TEST(BypassRules, Normalisation) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"   ", ""},
      {"# a comment", "# a comment"},
      {".ir", ".ir"},
      {"*.Example.IR.", ".example.ir"},
      {".example.ir", ".example.ir"},
      {"  Bank.ir  ", "bank.ir"},
      {"https://Shop.ir:8443/cart?x=1", "shop.ir"},
      {"http://news.ir", "news.ir"},
      {"game.example.com:27015", "game.example.com"},
      {"site.ir/path/page", "site.ir"},
      {"*.", ""},
      {".", ""},
      {"*.https://x.ir", ".x.ir"},
      {"1.2.3.4", "1.2.3.4"},
      {"10.0.0.0/8", "10.0.0.0/8"},
      {" 10.0.0.0 / 8 ", "10.0.0.0 / 8"},
      {"1.2.3.4/40", "1.2.3.4"},  // not a block: cleaned down to the address
      {"2001:DB8::1", "2001:DB8::1"},
      {"2001:db8::/32", "2001:db8::/32"},
      {"fe80::1%eth0", "fe80::1%eth0"},  // "::" keeps the text whole
      {"1.2.3", "1.2.3"},
      {"under_score.ir", "under_score.ir"},
      {"*.ایران", ".ایران"},  // Persian names stay
      // Texts no host name has: the rule is dropped.
      {".ir\"; Remove-Item C:\\ -Recurse; \"", ""},
      {"bank.ir'", ""},
      {"$(calc).ir", ""},
      {"a b.ir", ""},
      {"*.x`y.ir", ""},
  };
  for (const auto& [rule, normal] : cases) {
    EXPECT_EQ(normalizeBypassRule(QString::fromUtf8(rule)), QString::fromUtf8(normal)) << rule;
  }
}

TEST(BypassRules, AddressBlocksAndDomainRules) {
  const std::tuple<const char*, bool, bool> cases[] = {
      // text, looksLikeCidr, isDomainBypassRule
      {"10.0.0.0/8", true, false},
      {"10.0.0.0/32", true, false},
      {"10.0.0.0/33", false, true},
      {"10.0.0.0/0", true, false},
      {"10.0.0.0/008", true, false},
      {"::/0", true, false},
      {"2001:db8::/128", true, false},
      {"2001:db8::/129", false, true},
      {"/8", false, true},
      {"10.0.0.0/8/9", false, true},
      {"10.0.0.0/x", false, true},
      {"10.0.0.0/-1", false, true},
      {"10.0.0.0/", false, true},
      {"999.0.0.1/8", false, true},
      {"1.2.3.4", false, false},
      {"::1", false, false},
      {".ir", false, true},
      {"#.ir", false, false},
      {"", false, false},
      {"  ", false, false},
  };
  for (const auto& [text, cidr, domain] : cases) {
    EXPECT_EQ(looksLikeCidr(QString::fromUtf8(text)), cidr) << text;
    EXPECT_EQ(isDomainBypassRule(QString::fromUtf8(text)), domain) << text;
  }
}

}  // namespace
}  // namespace tarvolo::bypass_rules
