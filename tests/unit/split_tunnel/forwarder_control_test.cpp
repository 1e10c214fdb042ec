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
  runTask(control.routeAnswerAddresses({v4("198.18.10.1"), v6("fd00:10::1"), v4("198.18.10.1")},
                                       kContext));
  runTask(control.routeAnswerAddresses({v4("198.18.10.1")}, kContext));  // nothing new
  runTask(control.routeAnswerAddresses({v4("198.18.10.1"), v4("198.18.10.2")}, kContext));
  EXPECT_EQ(routeScripts(), 2);  // the IPv6 prefix has no route context: skipped
  EXPECT_EQ(files.read(DirectRoutes::kDynamicRoutesFile),
            QStringLiteral("198.18.10.1/32\nfd00:10::1/128\n198.18.10.2/32"));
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
  EXPECT_THROW(
      runTask(control.routeAnswerAddresses({v4("198.18.10.1"), v4("198.18.10.2")}, kContext)),
      Failure);
  EXPECT_TRUE(control.dynamicPrefixes().isEmpty());
  // The record still names both, so the next clean-up removes the one made.
  EXPECT_EQ(files.read(DirectRoutes::kDynamicRoutesFile),
            QStringLiteral("198.18.10.1/32\n198.18.10.2/32"));
  processes.requests.clear();
  answer([](const ProcessRequest&) { return F::exited(0, "OK|"); });
  runTask(control.routeAnswerAddresses({v4("198.18.10.1")}, kContext));
  EXPECT_EQ(control.dynamicPrefixes(), QStringList({"198.18.10.1/32"}));
  EXPECT_EQ(routeScripts(), 1);
}

TEST_F(ForwarderControlTest, ARouteMadeAfterTheStopIsTakenAwayAgain) {
  answer([](const ProcessRequest&) { return F::exited(0, "OK|"); });
  processes.runsFor = [](const ProcessRequest& request) {
    return request.arguments.join(QLatin1Char(' ')).contains(QLatin1String("New-NetRoute"))
               ? Milliseconds(1000)
               : Milliseconds(0);
  };
  auto adding = startTask(control.routeAnswerAddresses({v4("198.18.10.1")}, kContext));
  clock.advance(Milliseconds(100));
  EXPECT_EQ(files.read(DirectRoutes::kDynamicRoutesFile), QStringLiteral("198.18.10.1/32"))
      << "recorded before its route is made";

  // The user disconnects while the route is being made.
  control.stopForwarder();
  auto cleaning = startTask(routes.cleanupBypassRoutes());
  clock.advance(Milliseconds(0));
  ASSERT_TRUE(cleaning->done);
  EXPECT_FALSE(files.exists(DirectRoutes::kDynamicRoutesFile));
  processes.requests.clear();

  clock.advance(Milliseconds(1000));
  ASSERT_TRUE(adding->done);
  EXPECT_NO_THROW(adding->get());
  const QStringList after = scriptsRun();
  ASSERT_EQ(after.size(), 1);
  EXPECT_TRUE(after[0].contains(QLatin1String("Remove-NetRoute")));
  EXPECT_TRUE(after[0].contains(QLatin1String("'198.18.10.1/32'")));
  EXPECT_FALSE(files.exists(DirectRoutes::kDynamicRoutesFile));
}

TEST_F(ForwarderControlTest, OnlyAddressRulesStartNothing) {
  runTask(control.startForwarder(
      BypassRuleSet::parse({QStringLiteral("10.0.0.0/8"), QStringLiteral("1.2.3.4")}), {},
      kContext));
  EXPECT_FALSE(control.running());
  EXPECT_TRUE(processes.requests.empty());
}

}  // namespace
}  // namespace tarvolo::testing
