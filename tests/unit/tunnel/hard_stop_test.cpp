/*
 * Runs hardStopVpn through a WgBridge over a scripted tunnel on a virtual clock, and checks which
 * calls reach the tunnel, at what millisecond, and when the task ends. Each row of a table sets
 * the tunnel's answers, whether its stops fail, and the calls expected. One loop plays the rows
 * against the same clock, tunnel and bridge. Failing stops must change neither the calls nor the
 * outcome, only the debug lines.
 */
#include "tunnel/hard_stop.h"

#include <gtest/gtest.h>

#include "log_capture.h"
#include "scripted_tunnel.h"
#include "task_runner.h"
#include "virtual_clock.h"

namespace tarvolo::testing {
namespace {

using namespace std::chrono_literals;

TEST(HardStop, PassesUntilTheTunnelIsDownThenStopsOnceMoreAndWaits) {
  struct Case {
    const char* name;
    // What isUp answers, in order: {false} leads to one check and {true, false} to two.
    QList<bool> upAnswers;
    bool stopFails;
    QStringList calls;
  };
  const Case cases[] = {
      {"already down", {false}, false, {"stop@0", "isUp@220", "stop@220"}},
      {"down after the second pass",
       {true, false},
       false,
       {"stop@0", "isUp@220", "stop@220", "isUp@440", "stop@440"}},
      {"never down",
       {true, true},
       false,
       {"stop@0", "isUp@220", "stop@220", "isUp@440", "stop@440"}},
      {"every stop fails",
       {true, true},
       true,
       {"stop@0", "isUp@220", "stop@220", "isUp@440", "stop@440"}},
  };
  VirtualClock clock;
  ScriptedTunnel tunnel{clock};
  WgBridge bridge{tunnel};
  for (const Case& c : cases) {
    tunnel.restart();
    tunnel.upAnswers = c.upAnswers;
    tunnel.stopFails = c.stopFails;
    const DebugLines ignored("tarvolo.ignored");
    // The clock is shared by the cases and runs on between them, so the duration is measured from
    // here.
    const WallTime began = clock.now();
    auto probe = startTask(hardStopVpn(bridge, clock));
    clock.advance(0ms);
    // The expected end comes from the last call: "stop@440" gives 440, so the task must still run
    // at 689 ms and be done at 690.
    const int lastStop = c.calls.last().section(QLatin1Char('@'), 1).toInt();
    clock.advance(Milliseconds(lastStop + 249));
    EXPECT_FALSE(probe->done) << c.name << ": the last wait is 250 ms";
    clock.advance(1ms);
    ASSERT_TRUE(probe->done) << c.name;
    EXPECT_NO_THROW(probe->get()) << c.name;
    EXPECT_EQ(tunnel.calls, c.calls) << c.name;
    EXPECT_EQ(clock.now() - began, Milliseconds(lastStop + 250)) << c.name;
    // A machine without the rights to stop a tunnel leaves a trace of
    // each stop it refused, and nothing else does.
    const QStringList expected =
        c.stopFails ? QStringList{"the hard stop's pass 1 failed, ignored: sc.exe: access denied",
                                  "the hard stop's pass 2 failed, ignored: sc.exe: access denied",
                                  "the hard stop's last stop failed, ignored: sc.exe: access "
                                  "denied"}
                    : QStringList{};
    EXPECT_EQ(ignored.lines(), expected) << c.name;
  }
}

}  // namespace
}  // namespace tarvolo::testing
