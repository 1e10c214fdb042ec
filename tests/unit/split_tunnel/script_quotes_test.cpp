// Windows PowerShell 5.1 mangles double quotes inside a -Command argument,
// so no script the product hands it may hold one, whatever the panel's rule
// texts, paths and names contain.
#include <gtest/gtest.h>

#include "application/elevation.h"
#include "split_tunnel/resolver_rules.h"
#include "split_tunnel/split_tunnel_scripts.h"
#include "tunnel/windows_wireguard.h"

namespace tarvolo {
namespace {

TEST(ScriptQuotes, NoScriptHoldsADoubleQuoteWhateverTheRules) {
  const QStringList hostile = {
      ".ir\"; Remove-Item C:\\ -Recurse; \"",
      "bank.ir'; calc; '",
      QString::fromUtf16(u"x\u2019.ir"),
      "$(Stop-Computer).ir",
      "`\"a.ir",
      "a b.ir",
      "*.\"quoted\".ir",
      "10.0.0.0/8\"",
      "\"198.18.0.1\"",
      "198.18.9.9",
      ".ir",
      QString::fromUtf16(u"*.\u0627\u06cc\u0631\u0627\u0646"),
  };
  const BypassRuleSet parsed = BypassRuleSet::parse(hostile);
  const QStringList rules = parsed.rules;
  // What is left can be no more than names; the block with a quote after
  // it is cut down to its address, as any text after a "/".
  EXPECT_EQ(rules, QStringList({"10.0.0.0", "198.18.9.9", ".ir",
                                QString::fromUtf16(u".\u0627\u06cc\u0631\u0627\u0646")}));

  QStringList scripts = {
      split_tunnel_scripts::routeCapture(),
      split_tunnel_scripts::dnsCapture({7, 12}),
      split_tunnel_scripts::installNrpt(ResolverRules::namespaces(parsed)),
      split_tunnel_scripts::removeNrpt(),
      split_tunnel_scripts::cleanupObservers(
          QStringLiteral("C:\\Users\\it's\\AppData\\Local\\Tarvolo\\ids.txt")),
      elevatedRelaunchCommand(QStringLiteral("C:\\Program Files\\Tarvolo\\Tarvolo.exe"))};
  const QStringList prefixes = WindowsWireGuard::staticPrefixes(parsed, {"198.18.0.1", "\"x\""});
  for (const QString& prefix : prefixes) {
    scripts << split_tunnel_scripts::addRoute(prefix, QStringLiteral("198.18.0.1"), 7)
            << split_tunnel_scripts::removeRoute(prefix, QStringLiteral("198.18.0.1"), 7);
  }
  scripts << split_tunnel_scripts::removeRoutes(prefixes, QStringLiteral("198.18.0.1"), 7)
          << split_tunnel_scripts::listRoutes(QStringLiteral("198.18.0.1"), 7);
  for (const QString& script : scripts) {
    EXPECT_FALSE(script.contains(QLatin1Char('"'))) << script.toStdString();
  }
}

}  // namespace
}  // namespace tarvolo
