/*
 * Checks how addresses handed to a DnsProxyControl turn into host routes, a record file and log
 * lines. The fixture supplies the fake process runner, the files, the log and the clock, and the
 * control works on the same ones, so a test reads the result from the scripts requested, the
 * record and the log. answer() sets what each script returns and has to come before the task that
 * runs it.
 */
#include "split_tunnel/dns_proxy_control.h"

#include <gtest/gtest.h>

#include "platform/failure.h"
#include "split_tunnel_fixture.h"
#include "task_runner.h"

namespace tarvolo::testing {
namespace {

using F = FakeProcessRunner;

// Only family 4 has a gateway and interface here, which is what sends the IPv6 address below down
// the skip path.
const RouteContext kContext = {{4, {QStringLiteral("198.18.0.1"), 2}}};

class DnsProxyControlTest : public SplitTunnelFixture {
 protected:
  IpAddress v4(const char* text) { return IpAddress{4, QString::fromLatin1(text)}; }
  IpAddress v6(const char* text) { return IpAddress{6, QString::fromLatin1(text)}; }
  int routeScripts() const {
    int count = 0;
    for (const QString& script : scriptsRun())
      count += script.contains(QLatin1String("New-NetRoute")) ? 1 : 0;
    return count;
  }
  // Members are built in this order, so routes and resolver exist before control is given them.
  DirectRoutes routes{powershell, files, log};
  ResolverRules resolver{powershell, log};
  DnsProxyControl control{clock, routes, resolver, files, log};
};

TEST_F(DnsProxyControlTest, OneRouteAndOneLogLinePerNewAddressBatch) {
  answer([](const ProcessRequest&) { return F::exited(0, "OK|"); });
  runTask(control.addProxyAddresses({v4("198.18.10.1"), v6("fd00:10::1"), v4("198.18.10.1")},
                                    kContext));
  runTask(control.addProxyAddresses({v4("198.18.10.1")}, kContext));  // nothing new
  runTask(control.addProxyAddresses({v4("198.18.10.1"), v4("198.18.10.2")}, kContext));
  EXPECT_EQ(routeScripts(), 2);  // the IPv6 prefix has no route context: skipped
  // The skipped IPv6 prefix is recorded as well, and the last line has no line end.
  EXPECT_EQ(files.read(DirectRoutes::kDynamicRoutesFile),
            QStringLiteral("198.18.10.1/32\nfd00:10::1/128\n198.18.10.2/32"));
  EXPECT_EQ(logLines(), QStringList({"ROUTE_OK 198.18.10.1/32 gateway=198.18.0.1 if=2",
                                     "ROUTE_SKIP_UNSUPPORTED_FAMILY fd00:10::1/128",
                                     "DNS_BYPASS_ROUTE 198.18.10.1/32,fd00:10::1/128",
                                     "ROUTE_OK 198.18.10.2/32 gateway=198.18.0.1 if=2",
                                     "DNS_BYPASS_ROUTE 198.18.10.2/32"}));
}

TEST_F(DnsProxyControlTest, AFailedBatchIsForgottenAndTriedAgain) {
  answer([](const ProcessRequest&) { return F::exited(1, "", "Access denied"); });
  EXPECT_THROW(runTask(control.addProxyAddresses({v4("198.18.10.1")}, kContext)), Failure);
  // Were the prefix still held here, the retry below would find it known and make no route.
  EXPECT_TRUE(control.dynamicPrefixes().isEmpty());
  EXPECT_FALSE(files.exists(DirectRoutes::kDynamicRoutesFile));
  answer([](const ProcessRequest&) { return F::exited(0, "OK|"); });
  runTask(control.addProxyAddresses({v4("198.18.10.1")}, kContext));
  EXPECT_EQ(control.dynamicPrefixes(), QStringList({"198.18.10.1/32"}));
  // The failed attempt counts too: one script before the throw and one in the retry.
  EXPECT_EQ(routeScripts(), 2);
}

// Neither rule names a domain, so there is nothing to proxy and not one process may be requested.
TEST_F(DnsProxyControlTest, OnlyAddressRulesStartNothing) {
  runTask(control.startDnsBypassProxy({QStringLiteral("10.0.0.0/8"), QStringLiteral("1.2.3.4")}, {},
                                      kContext));
  EXPECT_FALSE(control.running());
  EXPECT_TRUE(processes.requests.empty());
}

}  // namespace
}  // namespace tarvolo::testing
