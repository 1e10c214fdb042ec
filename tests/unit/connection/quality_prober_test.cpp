#include "connection/quality_prober.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <random>

#include "connection_phase.h"
#include "scripted_tunnel.h"
#include "store/store_keys.h"
#include "task_runner.h"
#include "test_store.h"
#include "virtual_clock.h"

namespace tarvolo::testing {
namespace {

using namespace std::chrono_literals;
using Condition = HomePageState::LinkCondition;

// A server that answers each echo after `roundTrip` (none: never), or
// after what `link` says for each echo when set, on the virtual clock; it
// notes each address asked.
class FakePinger final : public EchoPinger {
 public:
  explicit FakePinger(Clock& clock) : m_clock(clock) {}
  QCoro::Task<std::optional<Microseconds>> echo(QString address, Milliseconds timeout) override {
    asked << address;
    const std::optional<Milliseconds> answer = link ? link() : roundTrip;
    if (!answer || *answer > timeout) {
      co_await m_clock.sleep(timeout);
      co_return std::nullopt;
    }
    co_await m_clock.sleep(*answer);
    co_return std::optional<Microseconds>(*answer);
  }
  std::optional<Milliseconds> roundTrip = 40ms;
  std::function<std::optional<Milliseconds>()> link;
  QStringList asked;

 private:
  Clock& m_clock;
};

class QualityProberTest : public ::testing::Test {
 protected:
  QualityProberTest() {
    state->attach();
    storeConfig(
        "[Interface]\nAddress = 198.19.101.2/32\nDNS = 198.19.101.1\n[Peer]\nAllowedIPs = "
        "0.0.0.0/0\n");
  }
  // No echo is left waiting on the clock once the test ends.
  ~QualityProberTest() override {
    setConnected(models, *state, false);
    prober.follow();
    clock.advance(10s);
  }

  // The running connection's configuration, as a connect keeps it.
  void storeConfig(const char* config) { bridge.keepForRestore(QString::fromLatin1(config)); }
  void set(const std::function<void(HomePageState&)>& change) { state->update(change); }
  void connect() {
    set([&](HomePageState& s) { setConnected(models, s, true); });
  }

  VirtualClock clock;
  ScriptedTunnel tunnel{clock};
  WgBridge bridge{tunnel};
  ConnectionRun run;
  ScreenModels models{QStringLiteral("https://site.example")};
  std::unique_ptr<HomePageState> state = HomePageState::createState(models);
  FakePinger pinger{clock};
  QualityProber prober{{*state, models.link, run, clock, pinger, bridge}};
};

TEST_F(QualityProberTest, WhileConnectedAnEchoEveryTwoSecondsToTheServersEndOfTheTunnel) {
  prober.start();
  clock.advance(10s);
  EXPECT_TRUE(pinger.asked.isEmpty());  // nothing while not connected
  EXPECT_EQ(state->link().condition, Condition::Hidden);

  connect();
  EXPECT_EQ(state->link().condition, Condition::Measuring);
  clock.advance(0ms);
  EXPECT_EQ(pinger.asked, QStringList{"198.19.101.1"});  // the first one at once
  clock.advance(40ms);
  EXPECT_EQ(state->link().condition, Condition::Good);
  EXPECT_EQ(state->link().pingMs, 40);

  QSignalSpy announced(state.get(), &HomePageState::linkChanged);
  pinger.roundTrip = 80ms;
  clock.advance(2s - 40ms);  // the period's first echo
  clock.advance(80ms);
  EXPECT_EQ(pinger.asked.size(), 2);
  EXPECT_EQ(state->link().pingMs, 60);  // the median of 40 and 80
  EXPECT_EQ(state->link().jitterMs, 40);
  EXPECT_EQ(state->link().condition, Condition::Unstable);
  EXPECT_EQ(state->link().history, (QList<int>{40, 80}));
  EXPECT_EQ(state->linkNoticeText(), "اتصال ناپایدار؛ سرور دیگری را امتحان کنید.");
  EXPECT_GE(announced.count(), 1);

  // The jump ages out of the last 20 s, but the readout stays unstable for
  // a minute after it turned so (at 2.08 s).
  clock.advance(58s);
  EXPECT_EQ(state->link().condition, Condition::Unstable);
  EXPECT_EQ(state->link().jitterMs, 40) << "the jitter that made it unstable";
  clock.advance(2s);
  EXPECT_EQ(pinger.asked.size(), 32);
  EXPECT_EQ(state->link().history.size(), 30);
  EXPECT_EQ(state->link().condition, Condition::Good);
}

TEST_F(QualityProberTest, NoAnswerSixSecondsAfterTheLastOneAndBackWhenAnswersReturn) {
  prober.start();
  connect();
  clock.advance(40ms);
  ASSERT_EQ(state->link().condition, Condition::Good);
  pinger.roundTrip.reset();  // the server's link is cut
  clock.advance(6s - 1ms);
  EXPECT_NE(state->link().condition, Condition::NoAnswer);
  clock.advance(1ms);  // 6 s after the last answer, between two periods
  EXPECT_EQ(state->link().condition, Condition::NoAnswer);
  EXPECT_EQ(state->linkNoticeText(), "پاسخی از سرور نمی‌رسد.");

  pinger.roundTrip = 30ms;  // restored
  clock.advance(2s);
  EXPECT_EQ(state->link().condition, Condition::Unstable);
  // Good once the losses have left the last 20 s and a minute has passed
  // since the first loss made it unstable (one of two: at 3.5 s).
  clock.advance(20s);  // 28.04 s
  EXPECT_EQ(state->link().pingMs, 30);
  EXPECT_EQ(state->link().condition, Condition::Unstable);
  clock.advance(35s);  // the echo sent at 62 s ended before 63.5 s
  EXPECT_EQ(state->link().condition, Condition::Unstable);
  clock.advance(1s);  // the one sent at 64 s
  EXPECT_EQ(state->link().condition, Condition::Good);
}

TEST_F(QualityProberTest, WhileUnstableIsHeldTheFiguresShowTheLossThatMadeItSo) {
  // Of the first ten echoes the second and the seventh (sent at 2 s and at
  // 12 s) are lost; every other answer takes 40 ms. The lost echo at 2 s is
  // one of two at 3.5 s: unstable, held for the minute, to 64.04 s. From
  // 32 s on none of the last 20 s is lost, yet the readout is still amber:
  // it shows the 20 % of the last 20 s that crossed (2 of the ten sent from
  // 2 s to 20 s), never "0%".
  prober.start();
  int sent = 0;
  pinger.link = [&sent]() -> std::optional<Milliseconds> {
    ++sent;
    if (sent == 2 || sent == 7) return std::nullopt;
    return 40ms;
  };
  struct Shown {
    Milliseconds at;
    Condition condition;
    int loss;
    int jitter;
  };
  std::vector<Shown> shown;
  const WallTime start = clock.now();
  const QMetaObject::Connection noted =
      QObject::connect(state.get(), &HomePageState::linkChanged, [&] {
        const HomePageState::LinkReadout& link = state->link();
        shown.push_back({std::chrono::duration_cast<Milliseconds>(clock.now() - start),
                         link.condition, link.lossPercent, link.jitterMs});
      });
  connect();
  clock.advance(70s);
  QObject::disconnect(noted);

  std::vector<std::pair<Milliseconds, Condition>> changes;
  for (const Shown& s : shown) {
    if (changes.empty() || changes.back().second != s.condition)
      changes.emplace_back(s.at, s.condition);
    if (s.condition == Condition::Unstable) {
      EXPECT_GT(s.loss, LinkQuality::kUnstableLossPercent)
          << "amber beside a loss that is good, at " << s.at.count() << " ms";
    }
    if (s.at > 22s && s.at < 64s) {
      EXPECT_EQ(s.loss, 20) << "held, at " << s.at.count() << " ms";
    }
    EXPECT_EQ(s.jitter, 0);
  }
  const auto lossAt = [&](Milliseconds at) {
    for (const Shown& s : shown)
      if (s.at == at) return s.loss;
    ADD_FAILURE() << "nothing shown at " << at.count() << " ms";
    return -1;
  };
  EXPECT_EQ(lossAt(3500ms), 50);   // 1 of 2
  EXPECT_EQ(lossAt(20040ms), 20);  // 2 of 10
  EXPECT_EQ(lossAt(32040ms), 20);  // none lost in the last 20 s: still the 20 %
  const std::vector<std::pair<Milliseconds, Condition>> expected = {{0ms, Condition::Measuring},
                                                                    {40ms, Condition::Good},
                                                                    {3500ms, Condition::Unstable},
                                                                    {64040ms, Condition::Good}};
  EXPECT_EQ(changes, expected);
  EXPECT_EQ(state->link().lossPercent, 0);  // good again: the last 20 s as they are
}

TEST_F(QualityProberTest, AtASteadyTenPercentLossGoodAndUnstableChangeAtMostTwiceAMinute) {
  prober.start();
  for (const unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u}) {
    SCOPED_TRACE(seed);
    // One answer in ten lost at random, the others after 38 to 42 ms.
    std::mt19937 random(seed);
    pinger.link = [&random]() -> std::optional<Milliseconds> {
      if (random() % 10 == 0) return std::nullopt;
      return Milliseconds{38 + random() % 5};
    };
    // The changes between good and unstable. A silence of 6 s (two echoes
    // lost in a row and the third answered a little later than the last
    // answer) shows "no answer" until the next answer, as it must; the
    // condition it interrupts is what counts.
    std::vector<WallTime> changes;
    bool sawUnstable = false;
    Condition judged = Condition::Measuring;
    const QMetaObject::Connection noted =
        QObject::connect(state.get(), &HomePageState::linkChanged, [&] {
          const Condition now = state->link().condition;
          // Amber always beside figures past a threshold.
          if (now == Condition::Unstable) {
            EXPECT_TRUE(state->link().lossPercent > LinkQuality::kUnstableLossPercent ||
                        state->link().jitterMs > LinkQuality::kUnstableJitterMs)
                << state->link().lossPercent << " % " << state->link().jitterMs << " ms";
          }
          if (now == Condition::NoAnswer) return;
          sawUnstable = sawUnstable || now == Condition::Unstable;
          if (now == judged || now == Condition::Measuring) return;
          if (judged != Condition::Measuring) changes.push_back(clock.now());
          judged = now;
        });
    connect();
    clock.advance(10min);
    QObject::disconnect(noted);
    set([&](HomePageState& s) { setConnected(models, s, false); });

    // Every minute of it: none holds a third change.
    for (size_t i = 2; i < changes.size(); ++i)
      EXPECT_GE(changes[i] - changes[i - 2], 60s) << "changes " << i - 2 << " to " << i;
    EXPECT_TRUE(sawUnstable);  // the losses were felt
  }
}

TEST_F(QualityProberTest, HiddenAndSilentWhenTheConnectionEndsOrRecoversAndFreshAfterARecovery) {
  prober.start();
  connect();
  clock.advance(2s);
  const qsizetype asked = pinger.asked.size();

  struct Case {
    const char* what;
    std::function<void(HomePageState&)> leave;
    std::function<void(HomePageState&)> back;
  };
  const Case cases[] = {
      {"a disconnect", [&](HomePageState& s) { setConnected(models, s, false); },
       [&](HomePageState& s) { setConnected(models, s, true); }},
      {"a recovery", [&](HomePageState&) { setRecoveryRunning(models, true); },
       [&](HomePageState&) { setRecoveryRunning(models, false); }},
      {"a stop asked for", [this](HomePageState&) { run.requestStop(); },
       [this](HomePageState&) { run.beginConnect(); }},
      {"a connect under way", [&](HomePageState&) { setBusy(models, true); },
       [&](HomePageState&) { setBusy(models, false); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pinger.asked.clear();
    clock.advance(10ms);  // an echo is out
    set(c.leave);
    EXPECT_EQ(state->link(), HomePageState::LinkReadout{});
    clock.advance(30s);
    EXPECT_TRUE(pinger.asked.isEmpty());
    EXPECT_EQ(state->link(), HomePageState::LinkReadout{});  // the echo out is not counted
    set(c.back);
    EXPECT_EQ(state->link().condition, Condition::Measuring);
    EXPECT_TRUE(state->link().history.isEmpty());
    clock.advance(2s);
  }
  EXPECT_GT(asked, 0);

  // A recovery that took a fresh configuration: its server is asked.
  set([&](HomePageState&) { setRecoveryRunning(models, true); });
  storeConfig("[Interface]\nAddress = 198.19.102.7/24\n[Peer]\nAllowedIPs = 0.0.0.0/0\n");
  set([&](HomePageState&) { setRecoveryRunning(models, false); });
  clock.advance(0ms);
  EXPECT_EQ(pinger.asked.last(), "198.19.102.1");
}

TEST_F(QualityProberTest, AFieldChangedWithoutAnAnnouncementEndsTheProbesAtTheNextPeriod) {
  prober.start();
  connect();
  clock.advance(1s);
  setConnected(models, *state, false);  // a close: the screen is no longer told
  state->detach();
  clock.advance(2s);
  const qsizetype asked = pinger.asked.size();
  clock.advance(30s);
  EXPECT_EQ(pinger.asked.size(), asked);
  EXPECT_EQ(state->link(), HomePageState::LinkReadout{});
}

TEST_F(QualityProberTest, TheConfigurationStoredJustAfterTheConnectionShowsIsFound) {
  storeConfig("");
  prober.start();
  connect();  // a connect shows itself, then stores its configuration
  storeConfig("[Interface]\nDNS = 198.19.102.1\n[Peer]\nAllowedIPs = 0.0.0.0/0\n");
  clock.advance(2s);
  EXPECT_EQ(pinger.asked, QStringList{"198.19.102.1"});
  clock.advance(40ms);
  EXPECT_EQ(state->link().condition, Condition::Good);
}

TEST_F(QualityProberTest, NoReadoutWithoutAnAddressToAsk) {
  // A name, and an address the tunnel does not carry: nothing to ask.
  storeConfig(
      "[Interface]\nAddress = 10.66.0.2/32\nDNS = dns.example, 192.168.1.1\n[Peer]\n"
      "AllowedIPs = 10.0.0.0/8\n");
  prober.start();
  connect();
  EXPECT_EQ(state->link().condition, Condition::Measuring);  // looked for a while
  clock.advance(20s);
  EXPECT_TRUE(pinger.asked.isEmpty());
  EXPECT_EQ(state->link().condition, Condition::Hidden);
  // Until the next connection, which looks again.
  storeConfig("[Interface]\nDNS = 198.19.101.1\n[Peer]\nAllowedIPs = 0.0.0.0/0\n");
  set([&](HomePageState& s) { setConnected(models, s, false); });
  connect();
  clock.advance(0ms);
  EXPECT_EQ(pinger.asked, QStringList{"198.19.101.1"});
}

}  // namespace
}  // namespace tarvolo::testing
