/*
 * Drives ForwarderControl with faked processes and a virtual clock, so that no real route is made.
 * A test sets the result of the scripts with answer(), passes addresses to routeAnswerAddresses()
 * as a name's answer, and compares the scripts run, the dynamic prefixes, the record file and the
 * log. The record is written before the routes are made, so after a failure it can name more than
 * control still holds. runTask() finishes a call, while startTask() leaves it pending so that a
 * test can act in the middle.
 */
#include "split_tunnel/forwarder_control.h"

#include <gtest/gtest.h>

#include "platform/failure.h"
#include "split_tunnel_fixture.h"
#include "task_runner.h"

namespace tarvolo::testing {
namespace {

using F = FakeProcessRunner;

const RouteContext kContext = {{4, {QStringLiteral("198.18.0.1"), 2}}};

class ForwarderControlTest : public SplitTunnelFixture {
 protected:
  IpAddress v4(const char* text) { return IpAddress{4, QString::fromLatin1(text)}; }
  IpAddress v6(const char* text) { return IpAddress{6, QString::fromLatin1(text)}; }
  // Removals do not match. The count covers the requests still held, so clearing
  // processes.requests starts it again.
  int routeScripts() const {
    int count = 0;
    for (const QString& script : scriptsRun())
      count += script.contains(QLatin1String("New-NetRoute")) ? 1 : 0;
    return count;
  }
  DirectRoutes routes{powershell, files, log};
  ResolverRules resolver{powershell, log};
  ForwarderControl control{clock, routes, resolver, files, log};
};

TEST_F(ForwarderControlTest, OneRouteAndOneLogLinePerNewAddressBatch) {
  answer([](const ProcessRequest&) { return F::exited(0, "OK|"); });
  runTask(control.routeAnswerAddresses(
      QStringLiteral("a.ir"), {v4("198.18.10.1"), v6("fd00:10::1"), v4("198.18.10.1")}, kContext));
  runTask(control.routeAnswerAddresses(QStringLiteral("a.ir"), {v4("198.18.10.1")},
                                       kContext));  // nothing new
  runTask(control.routeAnswerAddresses(QStringLiteral("a.ir"),
                                       {v4("198.18.10.1"), v4("198.18.10.2")}, kContext));
  EXPECT_EQ(routeScripts(), 2);  // the IPv6 prefix has no route context: skipped
  EXPECT_EQ(files.read(DirectRoutes::kDynamicRoutesFile),
            QStringLiteral("198.18.10.1/32\nfd00:10::1/128\n198.18.10.2/32\n"));
  // A skipped prefix is noted as the batch is made, before the batch runs.
  EXPECT_EQ(logLines(), QStringList({"ROUTE_SKIP_UNSUPPORTED_FAMILY fd00:10::1/128",
                                     "ROUTE_OK 198.18.10.1/32 gateway=198.18.0.1 if=2",
                                     "DNS_BYPASS_ROUTE 198.18.10.1/32,fd00:10::1/128",
                                     "ROUTE_OK 198.18.10.2/32 gateway=198.18.0.1 if=2",
                                     "DNS_BYPASS_ROUTE 198.18.10.2/32"}));
}

TEST_F(ForwarderControlTest, AFailedBatchIsForgottenAndTriedAgainButStaysRecorded) {
  answer([](const ProcessRequest& request) {
    // The second route of the batch fails; the first one exists.
    return request.arguments.join(QLatin1Char(' ')).contains(QLatin1String("198.18.10.2"))
               ? F::exited(1, "", "Access denied")
               : F::exited(0, "OK|");
  });
  EXPECT_THROW(runTask(control.routeAnswerAddresses(
                   QStringLiteral("a.ir"), {v4("198.18.10.1"), v4("198.18.10.2")}, kContext)),
               Failure);
  EXPECT_TRUE(control.dynamicPrefixes().isEmpty());
  // The record still names both, so the next clean-up removes the one made.
  EXPECT_EQ(files.read(DirectRoutes::kDynamicRoutesFile),
            QStringLiteral("198.18.10.1/32\n198.18.10.2/32\n"));
  processes.requests.clear();
  answer([](const ProcessRequest&) { return F::exited(0, "OK|"); });
  runTask(control.routeAnswerAddresses(QStringLiteral("a.ir"), {v4("198.18.10.1")}, kContext));
  EXPECT_EQ(control.dynamicPrefixes(), QStringList({"198.18.10.1/32"}));
  EXPECT_EQ(routeScripts(), 1);
}

TEST_F(ForwarderControlTest, ARouteMadeAfterTheStopIsTakenAwayAgain) {
  answer([](const ProcessRequest&) { return F::exited(0, "OK|"); });
  // Adding a route takes 1000 ms of virtual time and other scripts none, so the stop and the
  // clean-up can finish while the add is still running.
  processes.runsFor = [](const ProcessRequest& request) {
    return request.arguments.join(QLatin1Char(' ')).contains(QLatin1String("New-NetRoute"))
               ? Milliseconds(1000)
               : Milliseconds(0);
  };
  auto adding = startTask(
      control.routeAnswerAddresses(QStringLiteral("a.ir"), {v4("198.18.10.1")}, kContext));
  clock.advance(Milliseconds(100));
  EXPECT_EQ(files.read(DirectRoutes::kDynamicRoutesFile), QStringLiteral("198.18.10.1/32\n"))
      << "recorded before its route is made";

  // The user disconnects while the route is being made.
  control.stopForwarder();
  auto cleaning = startTask(routes.cleanupBypassRoutes());
  // Advancing by zero lets the instant clean-up scripts finish while the add, due at 1000 ms,
  // stays pending at 100 ms.
  clock.advance(Milliseconds(0));
  ASSERT_TRUE(cleaning->done);
  EXPECT_FALSE(files.exists(DirectRoutes::kDynamicRoutesFile));
  processes.requests.clear();

  // The clock goes from 100 to 1100 ms, past the end of the add. The call must then remove its own
  // route, because the clean-up has already deleted the record that named it.
  clock.advance(Milliseconds(1000));
  ASSERT_TRUE(adding->done);
  EXPECT_NO_THROW(adding->get());
  const QStringList after = scriptsRun();
  ASSERT_EQ(after.size(), 1);
  EXPECT_TRUE(after[0].contains(QLatin1String("Remove-NetRoute")));
  EXPECT_TRUE(after[0].contains(QLatin1String("'198.18.10.1/32'")));
  EXPECT_FALSE(files.exists(DirectRoutes::kDynamicRoutesFile));
}

// An answer comes from outside: special-use addresses in it never leave the
// tunnel's way, and the rest of the answer is still routed.
TEST_F(ForwarderControlTest, SpecialUseAddressesOfAnAnswerGetNoRoute) {
  answer([](const ProcessRequest&) { return F::exited(0, "OK|"); });
  // Both families have a gateway here, so a missing IPv6 route comes from the refusal and not from
  // the context. The last address is loopback written as IPv4-mapped IPv6.
  runTask(control.routeAnswerAddresses(
      QStringLiteral("a.ir"),
      {v4("127.0.0.1"), v4("0.0.0.0"), v4("224.0.0.251"), v4("255.255.255.255"), v4("169.254.10.1"),
       v4("198.18.10.1"), v6("::1"), v6("::"), v6("ff02::1"), v6("fe80::1"),
       v6("::ffff:127.0.0.1")},
      {{4, {QStringLiteral("198.18.0.1"), 2}}, {6, {QStringLiteral("fd00::1"), 2}}}));
  EXPECT_EQ(control.dynamicPrefixes(), QStringList({"198.18.10.1/32"}));
  EXPECT_EQ(routeScripts(), 1);
  EXPECT_EQ(logLines().value(0),
            "DNS_BYPASS_ROUTE_REFUSED 127.0.0.1,0.0.0.0,224.0.0.251,255.255.255.255,"
            "169.254.10.1,::1,::,ff02::1,fe80::1,::ffff:127.0.0.1");
}

// Past its cap a run makes no more routes; the log says so once, and the
// record grows by appending, never by rewriting.
TEST_F(ForwarderControlTest, DynamicRoutesStopAtTheirCapWithOneLogLine) {
  answer([](const ProcessRequest&) { return F::exited(0, "OK|"); });
  auto addresses = [this](int first, int count) {
    QList<IpAddress> list;
    for (int i = first; i < first + count; ++i)
      list << v4(qPrintable(QStringLiteral("198.19.%1.%2").arg(i / 250).arg(i % 250 + 1)));
    return list;
  };
  const int cap = int(ForwarderControl::kMaxDynamicRoutes);
  // Many names, each within its own cap.
  const int perName = int(ForwarderControl::kMaxRoutesPerName);
  // Fills up to two below the cap, 2046 of 2048, with a new name each round; std::min shortens the
  // last round so that it does not overshoot.
  for (int first = 0; first < cap - 2; first += perName) {
    runTask(control.routeAnswerAddresses(QStringLiteral("n%1.ir").arg(first),
                                         addresses(first, std::min(perName, cap - 2 - first)),
                                         kContext));
  }
  // Five new addresses meet two free places, so two routes are made and the cap is logged. The
  // next call lies wholly past the cap and must not log it again.
  runTask(control.routeAnswerAddresses(QStringLiteral("a.ir"), addresses(cap - 2, 5), kContext));
  runTask(control.routeAnswerAddresses(QStringLiteral("a.ir"), addresses(cap + 10, 5), kContext));
  runTask(control.routeAnswerAddresses(QStringLiteral("a.ir"), addresses(0, 1),
                                       kContext));  // known: relayed as is
  EXPECT_EQ(control.dynamicPrefixes().size(), cap);
  EXPECT_EQ(routeScripts(), cap);
  EXPECT_EQ(logLines().filter(QStringLiteral("DNS_BYPASS_ROUTE_LIMIT")),
            QStringList({"DNS_BYPASS_ROUTE_LIMIT 2048 routes; later answers make none"}));
  const auto record = files.read(DirectRoutes::kDynamicRoutesFile);
  ASSERT_TRUE(record);
  EXPECT_EQ(StateFiles::distinctLines(*record), control.dynamicPrefixes());
  EXPECT_EQ(control.counters().routesMade, quint64(cap));
  EXPECT_EQ(control.counters().capsReached, 1u);
}

// One name's answers cannot take the run's whole budget: past its cap its
// new addresses make no route, the log names the name (never an address),
// and other names still get theirs.
TEST_F(ForwarderControlTest, OneNameMakesAtMostItsCapOfRoutes) {
  answer([](const ProcessRequest&) { return F::exited(0, "OK|"); });
  QList<IpAddress> many;
  for (int i = 1; i <= 20; ++i) many << v4(qPrintable(QStringLiteral("198.19.0.%1").arg(i)));
  runTask(control.routeAnswerAddresses(QStringLiteral("greedy.ir"), many, kContext));
  // Repeats the start of the same answer: the limit must not be logged or counted a second time.
  runTask(control.routeAnswerAddresses(QStringLiteral("greedy.ir"), many.mid(0, 3), kContext));
  runTask(control.routeAnswerAddresses(QStringLiteral("other.ir"), many.mid(18), kContext));
  EXPECT_EQ(control.dynamicPrefixes().size(), ForwarderControl::kMaxRoutesPerName + 2);
  const QStringList limits = logLines().filter(QStringLiteral("NAME_LIMIT"));
  ASSERT_EQ(limits.size(), 1);
  EXPECT_TRUE(limits[0].contains(QLatin1String("greedy.ir")));
  EXPECT_FALSE(limits[0].contains(QLatin1String("198.19."))) << "no address in the line";
  EXPECT_EQ(control.counters().routesMade, ForwarderControl::kMaxRoutesPerName + 2);
  EXPECT_EQ(control.counters().capsReached, 1u);
}

// With an address block and a single address there is no name to look up, so the start returns
// without running a process.
TEST_F(ForwarderControlTest, OnlyAddressRulesStartNothing) {
  runTask(control.startForwarder(
      BypassRuleSet::parse({QStringLiteral("10.0.0.0/8"), QStringLiteral("1.2.3.4")}), {},
      kContext));
  EXPECT_FALSE(control.running());
  EXPECT_TRUE(processes.requests.empty());
}

}  // namespace
}  // namespace tarvolo::testing
