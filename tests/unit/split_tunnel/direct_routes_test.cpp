/*
 * Drives DirectRoutes through capturing gateways and DNS servers, then adding, moving and removing
 * routes, against scripted PowerShell answers. A test sets the answer with answer(), runs a task
 * to its end, and compares the scripts that were sent, the log lines and the state files left
 * behind. The route context is the shared thread: it names the gateway and interface of each
 * address family, and clean-up can remove a recorded prefix only while a context for its family is
 * on disk. Scripts are mostly read back into prefixes and gateways, so that these tests depend on
 * what is routed and not on the script's wording.
 */
#include "split_tunnel/direct_routes.h"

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

// Keyed by address family, 4 or 6, with the gateway and the interface index. Both families share
// interface 12, which lets the DNS test see that a shared index is listed once.
const RouteContext kBoth = {{4, {QStringLiteral("192.168.1.1"), 12}},
                            {6, {QStringLiteral("fe80::1"), 12}}};
// Has no IPv6 entry, so an IPv6 prefix finds no gateway: adding it is skipped, and clean-up writes
// no script for it.
const RouteContext kIpv4Only = {{4, {QStringLiteral("192.168.1.1"), 12}}};

class DirectRoutesTest : public SplitTunnelFixture {
 protected:
  // Built on the fixture's own PowerShell, files and log, so its effects show up in scriptsRun(),
  // files and logLines().
  DirectRoutes routes{powershell, files, log};
};

TEST_F(DirectRoutesTest, CapturesRoutesAndDnsServers) {
  answer([](const ProcessRequest& request) {
    const QString script = request.arguments.last();
    // Capturing runs two different scripts. The one for routes is told by this name, and the other
    // one gets the DNS answer below.
    if (script.contains(QLatin1String("Pick-Route"))) {
      return F::exited(0, "IPv4|192.168.1.1|12\r\nIPv6|fe80::1|12\r\n");
    }
    return F::exited(0,
                     "192.168.1.1\r\n\r\n8.8.8.8\r\nnot-an-address\r\n192.168.1.1\r\nfe80::53\r\n");
  });
  EXPECT_EQ(runTask(routes.captureDirectRoutes()), kBoth);
  EXPECT_EQ(runTask(routes.captureDirectDnsServers(kBoth)),
            QStringList({"192.168.1.1", "8.8.8.8", "fe80::53"}));
  EXPECT_TRUE(scriptsRun()[1].contains(QLatin1String("$indices=@(12)\n")));  // one index, once

  EXPECT_TRUE(runTask(routes.captureDirectDnsServers({})).isEmpty());
  EXPECT_EQ(scriptsRun().size(), 2);  // nothing runs without interfaces
}

TEST_F(DirectRoutesTest, FailedCapturesGiveNothingAndAMissingPowerShellIsAFailure) {
  // The output is a well-formed route line, so the empty results below come from the exit code
  // alone.
  answer([](const ProcessRequest&) { return F::exited(1, "IPv4|192.168.1.1|12"); });
  EXPECT_TRUE(runTask(routes.captureDirectRoutes()).empty());
  EXPECT_TRUE(runTask(routes.captureDirectDnsServers(kBoth)).isEmpty());
  // A process that cannot start is a different case from a script that fails: capturing now throws
  // where exit code 1 gave an empty result.
  answer([](const ProcessRequest&) { return F::notStarted(QStringLiteral("no PowerShell")); });
  EXPECT_THROW(runTask(routes.captureDirectRoutes()), Failure);
  EXPECT_THROW(runTask(routes.addDirectPrefix(QStringLiteral("1.2.3.4/32"), kBoth)), Failure);
  // Removal does not pass the failure on, unlike adding the same prefix.
  EXPECT_NO_THROW(runTask(routes.removeDirectPrefix(QStringLiteral("1.2.3.4/32"), kBoth)));
}

TEST_F(DirectRoutesTest, AddingAPrefixLogsEachOutcome) {
  answer([](const ProcessRequest& request) {
    const QString script = request.arguments.last();
    // The quotes are part of the match, so it finds the prefix as the script's own literal.
    if (script.contains(QLatin1String("'10.9.9.9/32'")))
      return F::exited(1, "", "  New-NetRoute : Access denied\r\n");
    // Exit code 0 is not enough for a route to count as made. This output lacks the OK of the line
    // below, so the prefix ends in ROUTE_FAIL and an exception.
    if (script.contains(QLatin1String("'10.8.8.8/32'"))) return F::exited(0, "something else");
    return F::exited(0, "OK|x");
  });
  runTask(routes.addDirectPrefix(QStringLiteral("1.2.3.4/32"), kBoth));
  // A prefix whose family has no gateway is logged and skipped without an exception, so a caller
  // going through a list can continue.
  runTask(routes.addDirectPrefix(QStringLiteral("2001:db8::/32"), kIpv4Only));
  // Both kinds of failure give the user the same message. What PowerShell said is found only in
  // the log.
  for (const char* failing : {"10.9.9.9/32", "10.8.8.8/32"}) {
    EXPECT_EQ(
        failureOf([&] { runTask(routes.addDirectPrefix(QString::fromUtf8(failing), kBoth)); }),
        QStringLiteral("ساخت مسیر مستقیم برای ") + QString::fromUtf8(failing) +
            QStringLiteral(" ناموفق بود."));
  }
  // The text before the slash is no address, so this is refused before a script is written. It has
  // its own message and leaves no log line.
  EXPECT_EQ(
      failureOf([&] { runTask(routes.addDirectPrefix(QStringLiteral("bank.ir/32"), kBoth)); }),
      QStringLiteral("Invalid bypass prefix: bank.ir/32"));
  // The error text is logged without its leading spaces and line end, which keeps each outcome on
  // one line.
  EXPECT_EQ(logLines(), QStringList({"ROUTE_OK 1.2.3.4/32 gateway=192.168.1.1 if=12",
                                     "ROUTE_SKIP_UNSUPPORTED_FAMILY 2001:db8::/32",
                                     "ROUTE_FAIL 10.9.9.9/32 :: New-NetRoute : Access denied",
                                     "ROUTE_FAIL 10.8.8.8/32 :: something else"}));
  EXPECT_EQ(scriptsRun().size(), 3);  // no script for the skipped or invalid prefix
  EXPECT_EQ(scriptsRun()[0], split_tunnel_scripts::addRoute(QStringLiteral("1.2.3.4/32"),
                                                            QStringLiteral("192.168.1.1"), 12));
}

TEST_F(DirectRoutesTest, ValuesNeverChangeTheScriptsStructure) {
  // PowerShell takes the curly quote U+2019 as a single quote too, so both kinds have to be
  // escaped. The line feed, $( ) and backtick must come through as plain characters.
  const QString hostile =
      QString::fromUtf16(u"1.2.3.4/32'\u2019; Remove-Item C:\\ -Recurse #\n$(evil)`");
  const QString script = split_tunnel_scripts::addRoute(hostile, QStringLiteral("1.1.1.1"), 7);
  const QStringList lines = script.split(QLatin1Char('\n'));
  const QString valuesLine = QStringLiteral("$p=");
  ASSERT_TRUE(script.contains(valuesLine));
  const qsizetype start = script.indexOf(valuesLine) + valuesLine.size();
  const auto literal = readSingleQuoted(script, start);
  ASSERT_TRUE(literal.has_value());
  EXPECT_EQ(literal->first, hostile);
  // The second value is the position just past the closing quote. Had the literal ended early, the
  // rest of the hostile text would stand here instead of the next assignment.
  EXPECT_TRUE(script.mid(literal->second).startsWith(QStringLiteral("; $gw='1.1.1.1'; $idx=7\n")));
}

// Other runs read these files back, so the exact text matters: entries are trimmed, empty ones are
// dropped, and line feeds stand between lines but not after the last.
TEST_F(DirectRoutesTest, RecordsHaveTheirExactFormats) {
  routes.writeRouteContext(kBoth);
  routes.saveRules({QStringLiteral(" .ir "), QString(), QStringLiteral("1.2.3.4")});
  routes.saveDnsServers({QStringLiteral("192.168.1.1"), QStringLiteral("  ")});
  routes.saveStaticPrefixes({QStringLiteral("1.2.3.4/32"), QStringLiteral("192.168.1.1/32")});
  EXPECT_EQ(files.read(DirectRoutes::kRouteContextFile),
            QStringLiteral("4|192.168.1.1|12\n6|fe80::1|12"));
  EXPECT_EQ(files.read(DirectRoutes::kRulesFile), QStringLiteral(".ir\n1.2.3.4"));
  EXPECT_EQ(files.read(DirectRoutes::kDnsServersFile), QStringLiteral("192.168.1.1"));
  EXPECT_EQ(files.read(DirectRoutes::kStaticRoutesFile),
            QStringLiteral("1.2.3.4/32\n192.168.1.1/32"));
  EXPECT_EQ(routes.readRouteContext(), kBoth);
}

// A removal script's gateway and prefixes, as "GATEWAY: PREFIX PREFIX...".
QString removal(const QString& script) {
  // The 4 steps over "$gw=" and lands on the opening quote, where the reader has to start.
  const auto gateway = readSingleQuoted(script, script.indexOf(QLatin1String("$gw=")) + 4);
  QStringList prefixes;
  // The 17 is the length of the searched text, so reading starts at the first prefix's opening
  // quote.
  qsizetype at = script.indexOf(QLatin1String("foreach ($p in @(")) + 17;
  while (const auto prefix = readSingleQuoted(script, at)) {
    prefixes << prefix->first;
    at = prefix->second;
    // A comma means another literal follows. The closing bracket ends the list.
    if (script[at] != QLatin1Char(',')) break;
    ++at;
  }
  // An unreadable gateway becomes "?", so the comparison fails with a visible text.
  return (gateway ? gateway->first : QStringLiteral("?")) + QStringLiteral(": ") +
         prefixes.join(QLatin1Char(' '));
}

QStringList removals(const QStringList& scripts) {
  QStringList found;
  for (const QString& script : scripts) found << removal(script);
  return found;
}

TEST_F(DirectRoutesTest, CleanupRemovesEveryRecordedRouteOnceThenTheRecords) {
  routes.writeRouteContext(kIpv4Only);
  // The blank line, the spaces, the CRLF ends and the repeat all have to be cleaned away, which
  // leaves two prefixes in their first order.
  writeState(DirectRoutes::kStaticRoutesFile, "1.2.3.4/32\r\n\r\n 8.8.8.8/32 \r\n1.2.3.4/32");
  // A crash while a line was appended leaves it cut short: "9.9.9.10/3" is
  // a prefix, but not one this program routes.
  writeState(DirectRoutes::kDynamicRoutesFile,
             "9.9.9.9/32\n2001:db8::1/128\nnot-a-prefix\n9.9.9.8\n9.9.9.10/3");
  writeState(DirectRoutes::kRulesFile, ".ir");
  runTask(routes.cleanupBypassRoutes());
  // One script a record and family; the IPv6 prefix has no context.
  EXPECT_EQ(removals(scriptsRun()),
            QStringList({"192.168.1.1: 1.2.3.4/32 8.8.8.8/32", "192.168.1.1: 9.9.9.9/32"}));
  EXPECT_EQ(scriptsRun()[0],
            split_tunnel_scripts::removeRoutes({"1.2.3.4/32", "8.8.8.8/32"}, "192.168.1.1", 12));
  EXPECT_FALSE(files.exists(DirectRoutes::kStaticRoutesFile));
  EXPECT_FALSE(files.exists(DirectRoutes::kDynamicRoutesFile));
  EXPECT_FALSE(files.exists(DirectRoutes::kRouteContextFile));
  EXPECT_TRUE(files.exists(DirectRoutes::kRulesFile));  // not this clean-up's
  EXPECT_FALSE(routes.routesLeft());

  // Without a context the records go and nothing is removed; without files
  // nothing happens.
  writeState(DirectRoutes::kStaticRoutesFile, "1.2.3.4/32");
  // The first clean-up above deleted the context, so this call finds a record but no gateway. The
  // second call finds no files at all.
  runTask(routes.cleanupBypassRoutes());
  runTask(routes.cleanupBypassRoutes());
  EXPECT_EQ(scriptsRun().size(), 2);
  EXPECT_FALSE(files.exists(DirectRoutes::kStaticRoutesFile));
}

TEST_F(DirectRoutesTest, TheBatchRemovalScriptIsOneListingOneRemovalAndOneCheck) {
  // The table $ps lets one listing of the interface's routes be matched against all prefixes at
  // once. Errors of the removal are silenced, so the second listing is what tells success from
  // failure: each route still present is printed as LEFT and its prefix.
  EXPECT_EQ(split_tunnel_scripts::removeRoutes({"1.2.3.4/32", "2001:db8::/32"}, "fe80::1", 12),
            QStringLiteral(
                "$gw='fe80::1'; $idx=12\n"
                "$ps=@{}; foreach ($p in @('1.2.3.4/32','2001:db8::/32')) { $ps[$p]=1 }\n"
                "$routes=Get-NetRoute -InterfaceIndex $idx -ErrorAction SilentlyContinue | "
                "Where-Object { $_.NextHop -eq $gw -and $ps.ContainsKey($_.DestinationPrefix) }\n"
                "if ($routes) { $routes | Remove-NetRoute -Confirm:$false -ErrorAction "
                "SilentlyContinue }\n"
                "$left=Get-NetRoute -InterfaceIndex $idx -ErrorAction SilentlyContinue | "
                "Where-Object { $_.NextHop -eq $gw -and $ps.ContainsKey($_.DestinationPrefix) }\n"
                "foreach ($r in $left) { Write-Output ('LEFT|' + $r.DestinationPrefix) }\n"));

  // A record is a file: a line that passes the address check but carries
  // quotes stays one literal of the list, and the script keeps its lines.
  const QString hostile =
      QString::fromUtf16(u"1.2.3.4/32'\u2019); Remove-Item C:\\ -Recurse #$(evil)`");
  routes.writeRouteContext(kIpv4Only);
  writeState(DirectRoutes::kStaticRoutesFile, hostile.toUtf8() + "\n5.6.7.8/32");
  runTask(routes.cleanupBypassRoutes());
  ASSERT_EQ(scriptsRun().size(), 1);
  EXPECT_EQ(removal(scriptsRun()[0]),
            QStringLiteral("192.168.1.1: ") + hostile + QStringLiteral(" 5.6.7.8/32"));
  // The plain script above has six line feeds as well, so the hostile line added none.
  EXPECT_EQ(scriptsRun()[0].count(QLatin1Char('\n')), 6);
}

TEST_F(DirectRoutesTest, RoutesThatAreStillThereStayInTheRecordsForTheNextCleanup) {
  answer([](const ProcessRequest& request) {
    const QString script = request.arguments.last();
    // The static record's script: one route stays, and a line naming a
    // prefix it was not asked about counts for nothing.
    if (script.contains(QLatin1String("'1.2.3.4/32'")))
      return F::exited(0, "LEFT|8.8.8.8/32\r\nLEFT|6.6.6.6/32\r\n");
    // The IPv6 script of the dynamic record fails as a whole.
    if (script.contains(QLatin1String("'2001:db8::1/128'")))
      return F::exited(1, "", "Remove-NetRoute : Access denied");
    // Exit code 0 with no LEFT line means that every prefix asked about is gone.
    return F::exited(0);
  });
  routes.writeRouteContext(kBoth);
  writeState(DirectRoutes::kStaticRoutesFile, "1.2.3.4/32\n8.8.8.8/32");
  writeState(DirectRoutes::kDynamicRoutesFile, "9.9.9.9/32\n2001:db8::1/128\n2001:db8::2/128\n");
  runTask(routes.cleanupBypassRoutes());
  // One static prefix was reported as left, and both IPv6 prefixes count as left because their
  // script failed without saying which remained.
  EXPECT_TRUE(routes.routesLeft());
  EXPECT_EQ(files.read(DirectRoutes::kStaticRoutesFile), QStringLiteral("8.8.8.8/32"));
  // Kept with its last line feed: the forwarder appends to it.
  EXPECT_EQ(files.read(DirectRoutes::kDynamicRoutesFile),
            QStringLiteral("2001:db8::1/128\n2001:db8::2/128\n"));
  // The context outlives the clean-up while a record does, since the next one needs its gateways.
  EXPECT_EQ(routes.readRouteContext(), kBoth);
  EXPECT_EQ(logLines(),
            QStringList({"ROUTES_LEFT bypass_static_routes.txt count=1 prefixes=8.8.8.8/32",
                         "ROUTES_LEFT bypass_dynamic_routes.txt count=2 "
                         "prefixes=2001:db8::1/128,2001:db8::2/128"}));

  // The next clean-up asks only about those, and they go.
  answer([](const ProcessRequest&) { return F::exited(0); });
  // Forgets the scripts of the first clean-up, so that the check below sees only the second one's.
  processes.requests.clear();
  runTask(routes.cleanupBypassRoutes());
  EXPECT_EQ(removals(scriptsRun()),
            QStringList({"192.168.1.1: 8.8.8.8/32", "fe80::1: 2001:db8::1/128 2001:db8::2/128"}));
  EXPECT_FALSE(routes.routesLeft());
  EXPECT_FALSE(files.exists(DirectRoutes::kStaticRoutesFile));
  EXPECT_FALSE(files.exists(DirectRoutes::kDynamicRoutesFile));
  EXPECT_FALSE(files.exists(DirectRoutes::kRouteContextFile));
}

TEST_F(DirectRoutesTest, ManyRoutesGoInScriptsOfAtMostTheCapEach) {
  // 600 IPv4 and 300 IPv6 host prefixes, these of the longest form.
  QStringList prefixes;
  for (int i = 0; i < 600; ++i)
    prefixes << QStringLiteral("10.0.%1.%2/32").arg(i / 256).arg(i % 256);
  for (int i = 0; i < 300; ++i)
    prefixes << QStringLiteral("ffff:ffff:ffff:ffff:ffff:ffff:ffff:%1/128")
                    .arg(0xf000 + i, 4, 16, QLatin1Char('0'));
  routes.writeRouteContext(kBoth);
  writeState(DirectRoutes::kDynamicRoutesFile, prefixes.join(QLatin1Char('\n')).toUtf8() + "\n");
  runTask(routes.cleanupBypassRoutes());

  QList<qsizetype> sizes;
  QStringList removed;
  for (const QString& script : scriptsRun()) {
    // The separator is a colon with a space, so the colons inside IPv6 prefixes do not split the
    // text.
    const QStringList listed = removal(script).section(QStringLiteral(": "), 1).split(' ');
    sizes << listed.size();
    removed << listed;
    // It fits on a Windows command line (32,767 characters with the
    // program and its switches), the way it goes without the warm
    // PowerShell.
    EXPECT_LT(script.size(), 32000);
  }
  // 600 is 256 + 256 + 88 and 300 is 256 + 44. The families never share a script, because each
  // script has one gateway. With quotes and comma the longest prefix takes 46 characters, so a
  // full list needs about 11,800.
  EXPECT_EQ(sizes, QList<qsizetype>({256, 256, 88, 256, 44}));
  EXPECT_EQ(removed, prefixes);  // each once, in the record's order
  EXPECT_FALSE(files.exists(DirectRoutes::kDynamicRoutesFile));
}

// Each route script run, as "add|remove PREFIX GATEWAY", a line a prefix.
QStringList routeChanges(const QStringList& scripts) {
  QStringList changes;
  for (const QString& script : scripts) {
    // Only removal scripts name this command. They carry a list of prefixes, while an adding
    // script carries a single one in $p.
    if (script.contains(QLatin1String("Remove-NetRoute"))) {
      const QString found = removal(script);
      const QString gateway = found.section(QStringLiteral(": "), 0, 0);
      for (const QString& prefix : found.section(QStringLiteral(": "), 1).split(' '))
        changes << QStringLiteral("remove %1 %2").arg(prefix, gateway);
      continue;
    }
    const auto prefix = readSingleQuoted(script, script.indexOf(QLatin1String("$p=")) + 3);
    const auto gateway = readSingleQuoted(script, script.indexOf(QLatin1String("$gw=")) + 4);
    if (!prefix || !gateway) continue;
    changes << QStringLiteral("add %1 %2").arg(prefix->first, gateway->first);
  }
  return changes;
}

// Only IPv4 differs from kBoth, in gateway and interface. IPv6 stays the same, to show that an
// unchanged family is left alone.
const RouteContext kMoved = {{4, {QStringLiteral("10.0.0.1"), 15}},
                             {6, {QStringLiteral("fe80::1"), 12}}};

TEST_F(DirectRoutesTest, AMoveMakesTheNewRoutesBeforeItRemovesTheOldOnes) {
  // One answer serves both kinds of script: adding finds its OK, and removal finds no LEFT line.
  answer([](const ProcessRequest&) { return F::exited(0, "OK|x"); });
  routes.writeRouteContext(kBoth);
  runTask(routes.moveDirectPrefixes({QStringLiteral("1.2.3.4/32"), QStringLiteral("2001:db8::/32")},
                                    kBoth, kMoved));
  // The IPv6 route did not change: it is neither made again nor removed.
  EXPECT_EQ(routeChanges(scriptsRun()),
            QStringList({"add 1.2.3.4/32 10.0.0.1", "remove 1.2.3.4/32 192.168.1.1"}));
  // The move ends with the new context recorded and the file that marks a move under way deleted.
  EXPECT_EQ(routes.readRouteContext(), kMoved);
  EXPECT_FALSE(files.exists(DirectRoutes::kNextRouteContextFile));

  // Nothing changed: nothing runs.
  runTask(routes.moveDirectPrefixes({QStringLiteral("1.2.3.4/32")}, kMoved, kMoved));
  // Still the two scripts of the first move.
  EXPECT_EQ(scriptsRun().size(), 2);
}

TEST_F(DirectRoutesTest, AMoveThatCannotMakeARouteLeavesTheOldRoutesAndContext) {
  answer([](const ProcessRequest& request) {
    if (request.arguments.last().contains(QLatin1String("'9.9.9.9/32'")))
      return F::exited(1, "", "New-NetRoute : The network is unreachable\r\n");
    return F::exited(0, "OK|x");
  });
  routes.writeRouteContext(kBoth);
  EXPECT_THROW(runTask(routes.moveDirectPrefixes(
                   {QStringLiteral("1.2.3.4/32"), QStringLiteral("9.9.9.9/32")}, kBoth, kMoved)),
               Failure);
  EXPECT_EQ(routeChanges(scriptsRun()),
            QStringList({"add 1.2.3.4/32 10.0.0.1", "add 9.9.9.9/32 10.0.0.1",
                         "remove 1.2.3.4/32 10.0.0.1", "remove 9.9.9.9/32 10.0.0.1"}));
  EXPECT_EQ(routes.readRouteContext(), kBoth);
  EXPECT_FALSE(files.exists(DirectRoutes::kNextRouteContextFile));
}

TEST_F(DirectRoutesTest, CleanupAfterAMoveCutShortRemovesTheRoutesThroughBothNetworks) {
  routes.writeRouteContext(kIpv4Only);
  writeState(DirectRoutes::kNextRouteContextFile, "4|10.0.0.1|15");
  writeState(DirectRoutes::kStaticRoutesFile, "1.2.3.4/32");
  writeState(DirectRoutes::kDynamicRoutesFile, "9.9.9.9/32\n");
  runTask(routes.cleanupBypassRoutes());
  // Two records and two gateways give four removals, with the next network's first within each
  // record.
  EXPECT_EQ(routeChanges(scriptsRun()),
            QStringList({"remove 1.2.3.4/32 10.0.0.1", "remove 1.2.3.4/32 192.168.1.1",
                         "remove 9.9.9.9/32 10.0.0.1", "remove 9.9.9.9/32 192.168.1.1"}));
  EXPECT_FALSE(files.exists(DirectRoutes::kNextRouteContextFile));
  EXPECT_FALSE(files.exists(DirectRoutes::kRouteContextFile));
}

TEST_F(DirectRoutesTest, AMoveCutShortIsSettledByRemovingTheRoutesOfItsOtherNetwork) {
  answer([](const ProcessRequest&) { return F::exited(0, ""); });
  struct Case {
    const char* what;
    // The run's context as it stood at the cut. Settling keeps this network and removes the routes
    // of the other one.
    RouteContext recorded;
    QStringList expected;
  };
  const Case cases[] = {
      {"cut before the run's context changed: the new routes go",
       kBoth,
       {"remove 1.2.3.4/32 10.0.0.1", "remove 9.9.9.9/32 10.0.0.1"}},
      {"cut after: the old routes go",
       kMoved,
       {"remove 1.2.3.4/32 192.168.1.1", "remove 9.9.9.9/32 192.168.1.1"}},
  };
  for (const Case& c : cases) {
    processes.requests.clear();
    routes.writeRouteContext(c.recorded);
    writeState(DirectRoutes::kPreviousRouteContextFile, "4|192.168.1.1|12\n6|fe80::1|12");
    writeState(DirectRoutes::kNextRouteContextFile, "4|10.0.0.1|15\n6|fe80::1|12");
    runTask(
        routes.settleInterruptedMove({QStringLiteral("1.2.3.4/32"), QStringLiteral("9.9.9.9/32")}));
    EXPECT_EQ(routeChanges(scriptsRun()), c.expected) << c.what;
    EXPECT_EQ(routes.readRouteContext(), c.recorded) << c.what;
    EXPECT_FALSE(files.exists(DirectRoutes::kNextRouteContextFile)) << c.what;
    EXPECT_FALSE(files.exists(DirectRoutes::kPreviousRouteContextFile)) << c.what;
  }
  // Without a move under way: nothing runs.
  processes.requests.clear();
  // The last case deleted both marker files, so there is no move left to settle, although a run's
  // context is still recorded.
  runTask(routes.settleInterruptedMove({QStringLiteral("1.2.3.4/32")}));
  EXPECT_TRUE(scriptsRun().isEmpty());
}

}  // namespace
}  // namespace tarvolo::testing
