#include "split_tunnel/bypass_rules.h"

#include <gtest/gtest.h>

#include "split_tunnel/bypass_rule_set.h"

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

// The rules come from the panel and back from the store, which the user
// can edit: none may take a large part of all traffic outside the tunnel.
TEST(BypassRuleSet, RefusesDefaultRoutesAndPrefixesWiderThanASlash8OrSlash16) {
  const std::pair<const char*, bool> cases[] = {
      {"0.0.0.0/0", false}, {"0.0.0.0/1", false}, {"0.0.0.0/2", false},    {"128.0.0.0/7", false},
      {"10.0.0.0/8", true}, {"198.18.9.9", true}, {"::/0", false},         {"8000::/1", false},
      {"2000::/3", false},  {"fd00::/15", false}, {"2001:db8::/16", true}, {"fd00::9", true},
  };
  for (const auto& [rule, accepted] : cases) {
    // The valid ".ir" beside each tested rule shows that a refused entry does not take the others
    // with it.
    const BypassRuleSet set = BypassRuleSet::parse({QString::fromLatin1(rule), ".ir"});
    EXPECT_EQ(set.prefixes.size(), accepted ? 1 : 0) << rule;
    // An accepted rule gives two rules with ".ir"; a refused one leaves one and moves to the
    // refused list.
    EXPECT_EQ(set.rules.size(), accepted ? 2 : 1) << rule;
    EXPECT_EQ(set.refused.size(), accepted ? 0 : 1) << rule;
    EXPECT_EQ(set.domains, QStringList({".ir"})) << rule;
  }
}

// The whole set is bounded too: many rules each within the bound above
// could still take most of the Internet outside the tunnel, and a
// top-level domain alone would take most of the web. The country's own
// top-level domain is the default bypass and stays.
TEST(BypassRuleSet, BoundsTheWholeSetAndRefusesForeignTopLevelDomainsAlone) {
  struct Case {
    const char* name;
    QStringList texts;
    QStringList rules;
    QStringList refused;
  };
  const Case cases[] = {
      {"four /8 fill the IPv4 bound",
       {"1.0.0.0/8", "2.0.0.0/8", "3.0.0.0/8", "4.0.0.0/8", "5.0.0.0/8"},
       {"1.0.0.0/8", "2.0.0.0/8", "3.0.0.0/8", "4.0.0.0/8"},
       {"5.0.0.0/8"}},
      {"halves add up",
       {"1.0.0.0/9", "1.128.0.0/9", "2.0.0.0/8", "3.0.0.0/8", "4.0.0.0/8", "5.0.0.0/24"},
       {"1.0.0.0/9", "1.128.0.0/9", "2.0.0.0/8", "3.0.0.0/8", "4.0.0.0/8"},
       {"5.0.0.0/24"}},
      {"a refused one leaves room for a smaller one after it",
       {"1.0.0.0/8", "2.0.0.0/8", "3.0.0.0/8", "4.0.0.0/9", "5.0.0.0/8", "6.0.0.0/9"},
       {"1.0.0.0/8", "2.0.0.0/8", "3.0.0.0/8", "4.0.0.0/9", "6.0.0.0/9"},
       {"5.0.0.0/8"}},
      {"a repeat is counted once",
       {"9.0.0.0/8", "9.0.0.0/08", "8.0.0.0/8", "7.0.0.0/8", "6.0.0.0/8"},
       {"9.0.0.0/8", "9.0.0.0/08", "8.0.0.0/8", "7.0.0.0/8", "6.0.0.0/8"},
       {}},
      {"the families are bounded apart",
       {"1.0.0.0/8", "2.0.0.0/8", "3.0.0.0/8", "4.0.0.0/8", "2001::/16", "2002::/16", "2003::/16",
        "2a00::/16", "2a01::/16", "198.18.9.9"},
       {"1.0.0.0/8", "2.0.0.0/8", "3.0.0.0/8", "4.0.0.0/8", "2001::/16", "2002::/16", "2003::/16",
        "2a00::/16"},
       {"2a01::/16", "198.18.9.9"}},
      {"foreign top-level domains alone",
       {"com", ".net", "*.org", "COM.", "https://io/x"},
       {},
       {"com", ".net", ".org", "io"}},
      {"the country's own, and names under any",
       {".ir", "ir", "*.ir", "\u0627\u06cc\u0631\u0627\u0646", ".xn--mgba3a4f16a", "bank.com",
        ".co.uk"},
       {".ir", "ir", "\u0627\u06cc\u0631\u0627\u0646", ".xn--mgba3a4f16a", "bank.com", ".co.uk"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BypassRuleSet set = BypassRuleSet::parse(c.texts);
    EXPECT_EQ(set.rules, c.rules);
    EXPECT_EQ(set.refused, c.refused);
  }
}

}  // namespace
}  // namespace tarvolo::bypass_rules
