#pragma once

#include <QCoroTask>
#include <QMetaObject>
#include <functional>
#include <memory>

#include "connection/connection_run.h"
#include "connection/link_quality.h"
#include "platform/clock.h"
#include "platform/echo_pinger.h"
#include "state/home_page_state.h"
#include "store/local_store.h"
#include "tunnel/wg_bridge.h"

namespace tarvolo {

// The live quality readout of a connection: while connected (no connect,
// recovery or stop under way) one echo every 2 s through the tunnel to the
// server's end of it (the configuration's DNS server), and the figures of
// the answers shown on the screen. Nothing runs and nothing shows
// otherwise. Logs each change of the link's condition with its figures,
// never an address.
class QualityProber {
 public:
  struct Dependencies {
    HomePageState& state;
    // The quality readout, which the prober alone writes.
    HomePageState::LinkReadout& readout;
    const ConnectionRun& run;
    Clock& clock;
    EchoPinger& pinger;
    // The running connection's configuration (configForRestore).
    WgBridge& tunnel;
    // Told at each period once the echoes have had no answer for
    // kSilenceBeforeRecovery while the physical network had a default
    // route (counted from the last answer, the start of the window or the
    // network's return, whichever came last): the tunnel carries nothing.
    // Echoes run only while there is an address to probe; without one
    // nothing is told. Must not throw.
    std::function<void()> silent = {};
    // Whether the physical network has a default route now, asked at each
    // period (none: always); without one a silence says nothing about the
    // tunnel. Must not throw.
    std::function<bool()> physicalNetworkUp = {};
  };
  explicit QualityProber(Dependencies dependencies) : m_deps(std::move(dependencies)) {}
  ~QualityProber();
  QualityProber(const QualityProber&) = delete;
  QualityProber& operator=(const QualityProber&) = delete;

  // Follows the connection from now on: each announcement of the screen
  // starts or ends the probes as the connection now stands.
  void start();
  // Starts the probes when the connection calls for them and none run, or
  // ends them (the readout hidden) when it no longer does.
  void follow();
  // The machine woke: the echoes from before the sleep say nothing about
  // now, so the figures start a fresh window (silence counted from now);
  // nothing when the probes do not run.
  void startFreshWindow();

 private:
  bool wanted() const;
  void begin();
  void end();
  void tick();
  // Reads the address to probe from the stored configuration, then probes;
  // without one the readout waits for the next period's look, and after
  // the third it is hidden until the next connection.
  QCoro::Task<void> findTarget(quint64 run);
  QCoro::Task<void> probe(quint64 run, QString target);
  void show();
  // Shows `readout` (announced while the screen is attached); one equal to
  // the one shown announces nothing.
  void show(const HomePageState::LinkReadout& readout);

  Dependencies m_deps;
  QMetaObject::Connection m_announcements;
  quint64 m_run = 0;  // the probes' run; a new one each time they begin or end
  bool m_running = false;
  QString m_target;
  int m_lookups = 0;       // the stored configuration's looks for the target
  bool m_givenUp = false;  // no target: no readout until the next connection
  LinkQuality m_quality;
  WallTime m_heardAt{};  // the last answer, or the start of the window
  std::unique_ptr<Timer> m_period;
  std::unique_ptr<Timer> m_silence;
  HomePageState::LinkCondition m_logged = HomePageState::LinkCondition::Hidden;
};

}  // namespace tarvolo
