/*
 * Runs a table of names through one DomainMatcher built from mixed rules, then asks a matcher
 * without rules.
 */
#include "split_tunnel/domain_matcher.h"

#include <gtest/gtest.h>

namespace tarvolo::testing {
namespace {

TEST(DomainMatcher, NamesUnderTheDomainRulesOnly) {
  // The three ways to write a domain each cover the domain itself and the names below it; the note
  // and the address rules match nothing, not even their own text.
  const QStringList rules = {QStringLiteral(".ir"),        QStringLiteral("*.Example.com."),
                             QStringLiteral("game.net"),   QStringLiteral("# note"),
                             QStringLiteral("10.0.0.0/8"), QStringLiteral("1.2.3.4")};
  // A match has to begin at a label: "bank.ir" falls under "ir", while "bankir" only ends in the
  // same letters.
  const std::pair<const char*, bool> cases[] = {
      {"ir", true},
      {"bank.ir", true},
      {"WWW.BANK.IR.", true},
      {"bankir", false},
      {"shir", false},
      {"example.com", true},
      {"a.example.com", true},
      {"game.net", true},
      {"x.game.net", true},
      {"mygame.net", false},
      {"", false},
      {"10.0.0.0/8", false},
      {"1.2.3.4", false},
      {"ir.com", false},
  };
  const DomainMatcher matcher(BypassRuleSet::parse(rules));
  for (const auto& [name, matching] : cases)
    EXPECT_EQ(matcher.matches(QString::fromUtf8(name)), matching) << name;
  EXPECT_FALSE(DomainMatcher(BypassRuleSet()).matches(QStringLiteral("bank.ir")));
}

}  // namespace
}  // namespace tarvolo::testing
