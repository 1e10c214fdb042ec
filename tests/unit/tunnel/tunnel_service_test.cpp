/*
 * Puts TunnelService in front of a scripted process runner and a virtual clock, so no real sc.exe
 * or wg.exe runs and a minute passes at once. The service builds a request, the runner records it
 * and returns the scripted answer, and the tests check both the arguments sent and what the
 * service made of the answer. Two parsing functions are also called directly with text. The
 * remaining cases cover failures: which ones become a false or a quiet end, and which reach the
 * caller with an exact message.
 */
#include "tunnel/tunnel_service.h"

#include <gtest/gtest.h>

#include "failure_text.h"
#include "fake_process_runner.h"
#include "platform/failure.h"
#include "qt_printers.h"
#include "task_runner.h"
#include "virtual_clock.h"

namespace tarvolo::testing {
namespace {

using F = FakeProcessRunner;

TEST(TunnelService, ReadsTheServiceState) {
  EXPECT_TRUE(TunnelService::queryShowsRunning(
      QStringLiteral("        STATE              : 4  RUNNING \r\n")));
  // Neither case nor spacing matters to the match.
  EXPECT_TRUE(TunnelService::queryShowsRunning(QStringLiteral("        state : 4 running")));
  EXPECT_TRUE(
      TunnelService::queryShowsRunning(QStringLiteral("STATUS : 4  RUNNING")));  // translated label
  // A code of 4 under a label other than STATE, without the word RUNNING, is not enough evidence.
  EXPECT_FALSE(TunnelService::queryShowsRunning(QStringLiteral("ZUSTAND : 4")));
  EXPECT_FALSE(TunnelService::queryShowsRunning(
      QStringLiteral("        STATE              : 1  STOPPED \r\n")));
  // 41 begins with the running code 4, so the number has to be compared whole.
  EXPECT_FALSE(TunnelService::queryShowsRunning(QStringLiteral("STATE : 41")));

  struct Case {
    std::optional<ProcessResult> answer;
    bool up;
  };
  // The exit code outranks the text: 1060, the Windows error for a service that does not exist,
  // gives false even beside RUNNING. START_PENDING is not yet up, and a program that could not be
  // started gives false instead of a failure.
  const Case cases[] = {{F::exited(0, "STATE : 4  RUNNING"), true},
                        {F::exited(1060, "STATE : 4  RUNNING"), false},
                        {F::exited(0, "STATE : 2  START_PENDING"), false},
                        {F::notStarted(), false}};
  for (const Case& c : cases) {
    VirtualClock clock;
    FakeProcessRunner processes(clock, [&](const ProcessRequest&) { return c.answer; });
    TunnelService service(processes, clock);
    EXPECT_EQ(runTask(service.isUp()), c.up);
    EXPECT_EQ(processes.requests[0].arguments, QStringList({"query", "WireGuardTunnel$Tarvolo"}));
  }
}

TEST(TunnelService, HandshakeCountsUpTo240Seconds) {
  const qint64 now = 1800000000;
  // One line of the handshake listing: a key, a tab and the time in Unix seconds.
  auto line = [](qint64 when) { return QStringLiteral("key=\t%1\n").arg(when); };
  // The limit is inclusive: an age of 240 s still counts, 241 s does not.
  EXPECT_TRUE(TunnelService::handshakeWithin(line(now - 240), now));
  EXPECT_FALSE(TunnelService::handshakeWithin(line(now - 241), now));
  // wg prints 0 for a peer that has had no handshake, so zero must not be read as a time.
  EXPECT_FALSE(TunnelService::handshakeWithin(line(0), now));
  EXPECT_FALSE(TunnelService::handshakeWithin(QStringLiteral("lonely\n\n"), now));
  EXPECT_FALSE(TunnelService::handshakeWithin(QStringLiteral("key x\n"), now));
  // One recent peer is enough: the first has none, the second is 5 s old, and the CRLF endings do
  // not spoil the number.
  EXPECT_TRUE(
      TunnelService::handshakeWithin(QStringLiteral("a\t0\r\nb\t%1\r\n").arg(now - 5), now));

  // The clock stands 999 ms past the second, so the true age is 240.999 s. It passes because the
  // time is cut to whole seconds; rounding up would give 241 and fail.
  VirtualClock clock{WallTime(std::chrono::milliseconds(now * 1000 + 999))};
  FakeProcessRunner processes(
      clock, [&](const ProcessRequest&) { return F::exited(0, line(now - 240).toUtf8()); });
  TunnelService service(processes, clock);
  EXPECT_TRUE(runTask(service.hasRecentHandshake(QStringLiteral("C:\\WireGuard\\wg.exe"))));
  EXPECT_EQ(processes.requests[0].arguments, QStringList({"show", "Tarvolo", "latest-handshakes"}));
}

TEST(TunnelService, KeyPairTravelsOnlyThroughStandardStreams) {
  VirtualClock clock;
  FakeProcessRunner processes(clock, [](const ProcessRequest& request) {
    if (request.arguments == QStringList({"genkey"})) return F::exited(0, "cHJpdmF0ZQ==\r\n");
    return F::exited(0, "cHVibGlj\n");
  });
  TunnelService service(processes, clock);
  const KeyPair pair = runTask(service.keypair(QStringLiteral("wg.exe")));
  EXPECT_EQ(pair.privateKey, QStringLiteral("cHJpdmF0ZQ=="));
  EXPECT_EQ(pair.publicKey, QStringLiteral("cHVibGlj"));
  ASSERT_EQ(processes.requests.size(), 2u);
  EXPECT_EQ(processes.requests[1].arguments, QStringList({"pubkey"}));
  // The CRLF of genkey's output is trimmed and a single line feed is added before the key goes to
  // pubkey.
  EXPECT_EQ(processes.requests[1].standardInput, QByteArray("cHJpdmF0ZQ==\n"));
  // Other processes can read a command line, so the private key must not show up in the arguments
  // of either request.
  for (const auto& request : processes.requests)
    EXPECT_FALSE(request.arguments.join(' ').contains("cHJpdmF0ZQ"));
}

TEST(TunnelService, KeyPairFailures) {
  // Each row holds the genkey answer, the pubkey answer and the message. Output made of white
  // space counts as no key. Only the pubkey message carries the program's error text, so with none
  // it ends in a colon and a space.
  const std::tuple<std::optional<ProcessResult>, std::optional<ProcessResult>, const char*>
      cases[] = {
          {F::exited(1, "x"), F::exited(0, "p"), "ساخت PrivateKey ویندوز ناموفق بود."},
          {F::exited(0, " \n"), F::exited(0, "p"), "ساخت PrivateKey ویندوز ناموفق بود."},
          {F::exited(0, "k"), F::exited(1, "", "bad key"),
           "ساخت PublicKey ویندوز ناموفق بود: bad key"},
          {F::exited(0, "k"), F::exited(0, ""), "ساخت PublicKey ویندوز ناموفق بود: "},
      };
  for (const auto& [genkey, pubkey, text] : cases) {
    VirtualClock clock;
    FakeProcessRunner processes(clock, [&](const ProcessRequest& request) {
      return request.arguments == QStringList({"genkey"}) ? genkey : pubkey;
    });
    TunnelService service(processes, clock);
    EXPECT_EQ(failureOf([&] { runTask(service.keypair(QStringLiteral("wg.exe"))); }),
              QString::fromUtf8(text));
  }
}

TEST(TunnelService, ManualStartOnlyForAnInstalledServiceAndFailsOnlyWhenRequired) {
  struct Case {
    int queryCode;
    int configCode;
    bool required;
    bool fails;
    size_t runs;
  };
  // An uninstalled service (1060) ends after the query and is no failure, even when the change is
  // required. With exit code 5 from the change, the flag alone decides between a quiet end and a
  // failure.
  const Case cases[] = {{1060, 0, true, false, 1},
                        {0, 0, true, false, 2},
                        {0, 5, false, false, 2},
                        {0, 5, true, true, 2}};
  for (const Case& c : cases) {
    VirtualClock clock;
    FakeProcessRunner processes(clock, [&](const ProcessRequest& request) {
      if (request.arguments.first() == QLatin1String("query")) return F::exited(c.queryCode);
      return F::exited(c.configCode, "", " Access is denied. \r\n");
    });
    TunnelService service(processes, clock);
    if (c.fails) {
      EXPECT_EQ(failureOf([&] { runTask(service.disableBootAutostartIfInstalled(c.required)); }),
                QStringLiteral("تنظیم سرویس WireGuard روی Manual ناموفق بود: Access is denied."));
    } else {
      EXPECT_NO_THROW(runTask(service.disableBootAutostartIfInstalled(c.required)));
    }
    // Stops the test on a wrong count, so that the index 1 below stays in range.
    ASSERT_EQ(processes.requests.size(), c.runs);
    if (c.runs == 2) {
      // sc.exe expects "start=" and its value as two separate arguments.
      EXPECT_EQ(processes.requests[1].arguments,
                QStringList({"config", "WireGuardTunnel$Tarvolo", "start=", "demand"}));
    }
  }
}

TEST(TunnelService, AHangingProgramEndsItsStepAfterAMinuteNamingIt) {
  using std::chrono::milliseconds;
  struct Case {
    const char* name;
    // Wraps steps of different result types as one task type. The lambdas capture nothing, so a
    // suspended coroutine depends only on the service passed in.
    std::function<QCoro::Task<void>(TunnelService&)> step;
    const char* failure;  // nullptr: the step ends quietly
  };
  const Case cases[] = {
      {"service state", [](TunnelService& s) -> QCoro::Task<void> { co_await s.isUp(); }, nullptr},
      {"handshake",
       [](TunnelService& s) -> QCoro::Task<void> {
         co_await s.hasRecentHandshake(QStringLiteral("wg.exe"));
       },
       nullptr},
      {"manual start", [](TunnelService& s) { return s.disableBootAutostartIfInstalled(true); },
       "sc.exe did not end within 60 s"},
      {"key pair",
       [](TunnelService& s) -> QCoro::Task<void> { co_await s.keypair(QStringLiteral("wg.exe")); },
       "ساخت PrivateKey ویندوز ناموفق بود."},
  };
  for (const Case& c : cases) {
    VirtualClock clock;
    // The program never ends by itself, so only the time limit can finish a step.
    FakeProcessRunner processes(clock, [](const ProcessRequest&) { return F::hang(); });
    TunnelService service(processes, clock);
    auto probe = startTask(c.step(service));
    // 59999 ms plus 1 ms is the full minute. A step that went on to a second hanging program would
    // still be waiting at that point.
    clock.advance(milliseconds(59999));
    EXPECT_FALSE(probe->done) << c.name;
    clock.advance(milliseconds(1));
    ASSERT_TRUE(probe->done) << c.name;
    if (c.failure) {
      EXPECT_EQ(failureOf([&] { probe->get(); }), QString::fromUtf8(c.failure)) << c.name;
    } else {
      EXPECT_NO_THROW(probe->get()) << c.name;
    }
  }
}

}  // namespace
}  // namespace tarvolo::testing
