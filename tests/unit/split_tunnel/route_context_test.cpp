/*
 * Checks the two text forms a RouteContext is read from: the capture output, which names families
 * IPv4 and IPv6, and the saved record, which uses 4 and 6. Both parsers skip bad lines instead of
 * failing.
 */
#include "split_tunnel/route_context.h"

#include <gtest/gtest.h>

namespace tarvolo {
namespace {

TEST(RouteContext, CaptureOutputKeepsOnlyWellFormedLines) {
  // Blanks around a whole line are trimmed, but one inside a field, as in "IPv6 |", makes the line
  // invalid, as does a fourth field.
  const RouteContext context = parseCapturedRoutes(
      QStringLiteral("\r\nIPv4|192.168.1.1|12\r\n"
                     "IPv4|10.0.0.1|0\r\n"  // index 0
                     "IPv6|not-an-ip|7\r\n"
                     "ipv6|fe80::1|7\r\n"  // family name case matters
                     "IPv6|fe80::1|7|extra\r\n"
                     "IPv6 |fe80::2|7\r\n"
                     "  IPv6|fe80::1|9  \r\n"
                     "IPv4|192.168.1.254|3\r\n"));  // a later line for a family wins
  const RouteContext expected = {{4, {QStringLiteral("192.168.1.254"), 3}},
                                 {6, {QStringLiteral("fe80::1"), 9}}};
  EXPECT_EQ(context, expected);
  EXPECT_TRUE(parseCapturedRoutes(QString()).empty());
}

TEST(RouteContext, RecordRoundTripsAndRejectsBadLines) {
  const RouteContext context = {{6, {QStringLiteral("fe80::1"), 9}},
                                {4, {QStringLiteral("192.168.1.1"), 12}}};
  const QString text = formatRouteContext(context);
  // Family 4 is written first although it was listed second.
  EXPECT_EQ(text, QStringLiteral("4|192.168.1.1|12\n6|fe80::1|9"));
  EXPECT_EQ(parseRouteContext(text), context);

  // The family is compared as text, so "04" fails; an index must be above zero, so 0 and -3 fail.
  const char* rejected[] = {"5|192.168.1.1|12", "4|gateway|12",       "4|192.168.1.1|0",
                            "4|192.168.1.1|x",  "4|192.168.1.1",      "04|192.168.1.1|12",
                            "4|192.168.1.1|-3", "IPv4|192.168.1.1|12"};
  for (const char* line : rejected) {
    EXPECT_TRUE(parseRouteContext(QString::fromUtf8(line)).empty()) << line;
  }
  // Stray carriage returns and an empty line do no harm: both records are read.
  EXPECT_EQ(parseRouteContext(QStringLiteral("\r4|1.1.1.1|2\r\n\n6|::1|3\r")).size(), 2u);
}

}  // namespace
}  // namespace tarvolo
