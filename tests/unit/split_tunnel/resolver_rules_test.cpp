/*
 * Checks how domain rules become DNS namespaces and how ResolverRules installs them through
 * PowerShell. Parsed rules go through namespaces() into an install script, which is preceded by a
 * removal script, and a log line follows on success. The tests read the scripts the fake runner
 * recorded, so their number and order count as much as their text.
 */
#include "split_tunnel/resolver_rules.h"

#include <gtest/gtest.h>

#include "failure_text.h"
#include "platform/failure.h"
#include "powershell_reader.h"
#include "split_tunnel/split_tunnel_scripts.h"
#include "split_tunnel_fixture.h"
#include "task_runner.h"

namespace tarvolo::testing {
namespace {

using F = FakeProcessRunner;

TEST(ResolverNamespaces, FromTheDomainRules) {
  // A plain name stands for itself and its subdomains, so it gives two entries; a wildcard or a
  // leading dot gives only the dotted one. Case is lowered, a URL is cut to its host, and
  // addresses, notes and empty texts give nothing. In the last case four rules yield three names,
  // because repeats are dropped and the first position is kept.
  const std::pair<QStringList, QStringList> cases[] = {
      {{".ir"}, {".ir"}},
      {{"bank.com"}, {"bank.com", ".bank.com"}},
      {{"*.Bank.com"}, {".bank.com"}},
      {{"https://Shop.ir:8443/x"}, {"shop.ir", ".shop.ir"}},
      {{"1.2.3.4", "10.0.0.0/8", "# note", "", "."}, {}},
      {{".ir", "*.ir", "bank.ir", ".bank.ir"}, {".ir", "bank.ir", ".bank.ir"}},
  };
  for (const auto& [rules, names] : cases) {
    EXPECT_EQ(ResolverRules::namespaces(BypassRuleSet::parse(rules)), names)
        << rules.join(QLatin1Char(' ')).toStdString();
  }
}

class ResolverRulesTest : public SplitTunnelFixture {
 protected:
  ResolverRules rules{powershell, log};
};

TEST_F(ResolverRulesTest, RemovesOldRulesInstallsNewOnesAndLogs) {
  runTask(rules.installNrptRules(
      BypassRuleSet::parse({QStringLiteral(".ir"), QStringLiteral("bank.com")})));
  // Removal comes first, so rules of an earlier run do not stay beside the new ones.
  ASSERT_EQ(scriptsRun().size(), 2);
  EXPECT_EQ(scriptsRun()[0], split_tunnel_scripts::removeNrpt());
  const QString install = scriptsRun()[1];
  EXPECT_TRUE(install.contains(QStringLiteral("$namespaces=@('.ir','bank.com','.bank.com')\n")));
  EXPECT_TRUE(install.contains(QStringLiteral("-Comment 'Tarvolo Bypass DNS' -DisplayName")));
  // The count check has to be the last statement: fewer rules than namespaces turns the whole
  // script into a failure.
  EXPECT_TRUE(install.endsWith(
      QStringLiteral("if($count -lt $namespaces.Count){ throw 'NRPT_VERIFY_FAILED' }\n")));
  EXPECT_EQ(install.count(QLatin1Char('\n')), 9);
  EXPECT_EQ(logLines(), QStringList({"NRPT_READY namespaces=.ir,bank.com,.bank.com"}));
}

// An address gives no namespace, so there is nothing to install or to log, but old rules must
// still go.
TEST_F(ResolverRulesTest, NoDomainRulesOnlyRemoves) {
  runTask(rules.installNrptRules(BypassRuleSet::parse({QStringLiteral("1.2.3.4")})));
  EXPECT_EQ(scriptsRun(), QStringList({split_tunnel_scripts::removeNrpt()}));
  EXPECT_TRUE(logLines().isEmpty());
}

TEST_F(ResolverRulesTest, InstallFailurePassesPowerShellsTextOnAndRemovalNeverFails) {
  // Only the install script gets to run and fail; PowerShell does not even start for the removals.
  answer([](const ProcessRequest& request) {
    if (request.arguments.last().contains(QLatin1String("Add-DnsClientNrptRule -Namespace"))) {
      return F::exited(1, "", "NRPT_VERIFY_FAILED\r\nAt line:9 char:1\r\n");
    }
    return F::notStarted();
  });
  // The first removal's failure did not stop the install, and the second one's did not hide
  // PowerShell's own text.
  EXPECT_TRUE(failureOf([&] {
                runTask(rules.installNrptRules(BypassRuleSet::parse({QStringLiteral(".ir")})));
              }).startsWith(QStringLiteral("NRPT_VERIFY_FAILED")));
  EXPECT_TRUE(logLines().isEmpty());
  // The rules that went in before the failure are taken out again.
  const QStringList run = scriptsRun();
  ASSERT_EQ(run.size(), 3);
  EXPECT_EQ(run[0], split_tunnel_scripts::removeNrpt());
  EXPECT_EQ(run[2], split_tunnel_scripts::removeNrpt());
  // The same answer is still active, so this removal cannot start either and must still not throw.
  EXPECT_NO_THROW(runTask(rules.removeNrptRules()));
}

TEST_F(ResolverRulesTest, ANamespaceWithQuotesStaysOneValue) {
  // PowerShell also takes the curly U+2019 as a single quote, so both kinds need escaping. The
  // part shaped like a placeholder must come through unchanged.
  const QString odd = QString::fromUtf16(u"a'b\u2019c.__COMMENT__.ir");
  const QString script = split_tunnel_scripts::installNrpt({odd});
  const QString head = QStringLiteral("$namespaces=@(");
  const auto literal = readSingleQuoted(script, script.indexOf(head) + head.size());
  ASSERT_TRUE(literal.has_value());
  EXPECT_EQ(literal->first, odd);
  // The list closes right behind the literal, so no part of the name spilled into the script.
  EXPECT_EQ(script.mid(literal->second, 2), QStringLiteral(")\n"));
}

}  // namespace
}  // namespace tarvolo::testing
