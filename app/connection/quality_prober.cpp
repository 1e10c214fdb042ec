#include "connection/quality_prober.h"

#include <QLoggingCategory>
#include <utility>

#include "connection/connection_timing.h"
#include "platform/coro/start_detached.h"
#include "platform/failure.h"
#include "store/store_keys.h"
#include "tunnel/tunnel_config.h"

namespace tarvolo {
namespace {

Q_LOGGING_CATEGORY(lcQuality, "tarvolo.connection.quality")

// Looks at the stored configuration for the address to probe, one per
// period, before the readout is given up for the connection.
constexpr int kTargetLookups = 3;

using Condition = HomePageState::LinkCondition;

Condition conditionOf(LinkState state) {
  switch (state) {
    case LinkState::Good:
      return Condition::Good;
    case LinkState::Unstable:
      return Condition::Unstable;
    case LinkState::NoAnswer:
      return Condition::NoAnswer;
    case LinkState::Measuring:
      break;
  }
  return Condition::Measuring;
}

const char* conditionName(Condition condition) {
  switch (condition) {
    case Condition::Hidden:
      return "hidden";
    case Condition::Measuring:
      return "measuring";
    case Condition::Good:
      return "good";
    case Condition::Unstable:
      return "unstable";
    case Condition::NoAnswer:
      return "no-answer";
  }
  return "";
}

}  // namespace

QualityProber::~QualityProber() { QObject::disconnect(m_announcements); }

void QualityProber::start() {
  m_announcements =
      QObject::connect(&m_deps.state, &HomePageState::changed, &m_deps.state, [this] { follow(); });
  follow();
}

bool QualityProber::wanted() const {
  const HomePageState& state = m_deps.state;
  return state.connection().connected() && !state.busy() && !state.connection().recoveryRunning() &&
         !m_deps.run.stopRequested();
}

void QualityProber::follow() {
  const bool wanted = this->wanted();
  if (wanted && !m_running) begin();
  if (!wanted && m_running) end();
}

void QualityProber::begin() {
  m_running = true;
  ++m_run;
  m_target.clear();
  m_lookups = 0;
  m_givenUp = false;
  m_quality.restart(m_deps.clock.now());
  m_heardAt = m_deps.clock.now();
  m_period = m_deps.clock.startPeriodic(connection_timing::kProbePeriod, [this] { tick(); });
  m_silence = m_deps.clock.startSingleShot(LinkQuality::kSilence, [this] { show(); });
  show();
  // Without a target the readout shows nothing and the next period looks again.
  startDetachedDroppingFailure(findTarget(m_run), "finding the quality readout's target");
}

void QualityProber::startFreshWindow() {
  if (!m_running) return;
  ++m_run;  // echoes sent before the sleep are not counted
  m_quality.restart(m_deps.clock.now());
  m_heardAt = m_deps.clock.now();
  m_silence = m_deps.clock.startSingleShot(LinkQuality::kSilence, [this] { show(); });
  if (!m_givenUp) show();
}

void QualityProber::end() {
  m_running = false;
  ++m_run;  // echoes still out are not counted
  m_period.reset();
  m_silence.reset();
  show({});
  if (m_logged != Condition::Hidden) qCInfo(lcQuality) << "LINK_QUALITY hidden";
  m_logged = Condition::Hidden;
}

void QualityProber::tick() {
  // The fields the screen is not told of (a stop, a window gone) end the
  // probes here at the latest.
  if (!wanted()) {
    end();
    return;
  }
  if (m_givenUp) return;
  // The echo's answer or time-out shows the figures (and a silence its
  // own timer): one redraw per period.
  if (!m_target.isEmpty()) {
    // A lost echo counts as no answer; the silence timer shows it.
    startDetachedDroppingFailure(probe(m_run, m_target), "a quality echo");
    // Last: what it is told may end the probes.
    const WallTime now = m_deps.clock.now();
    if (m_deps.physicalNetworkUp && !m_deps.physicalNetworkUp()) {
      m_heardAt = now;  // the silence counts once the network is back
    } else if (m_deps.silent && now - m_heardAt >= std::chrono::duration_cast<WallTime::duration>(
                                                       connection_timing::kSilenceBeforeRecovery)) {
      m_deps.silent();
    }
  } else {
    // As at the start: the next period looks again.
    startDetachedDroppingFailure(findTarget(m_run), "finding the quality readout's target");
  }
}

QCoro::Task<void> QualityProber::findTarget(quint64 run) {
  QString target;
  target = probeTarget(m_deps.tunnel.configForRestore().value_or(QString()));
  if (run != m_run || !m_target.isEmpty()) co_return;
  if (target.isEmpty()) {
    // A connect shows itself before it stores its configuration: looked
    // for again at the next periods, then given up for this connection.
    if (++m_lookups < kTargetLookups) co_return;
    qCInfo(lcQuality) << "the configuration names no address to probe; no readout";
    m_givenUp = true;
    m_period->stop();  // may be the period's own call: stopped, not destroyed
    m_silence->stop();
    show({});
    co_return;
  }
  m_target = target;
  co_await probe(run, target);
}

QCoro::Task<void> QualityProber::probe(quint64 run, QString target) {
  const WallTime sentAt = m_deps.clock.now();
  const auto roundTrip = co_await m_deps.pinger.echo(target, connection_timing::kProbeTimeout);
  if (run != m_run) co_return;
  m_quality.record(sentAt, roundTrip);
  if (roundTrip) m_heardAt = std::max(m_heardAt, m_deps.clock.now());
  // Silence is counted from the last answer: the readout is looked at
  // again when it would have lasted long enough.
  if (roundTrip)
    m_silence = m_deps.clock.startSingleShot(LinkQuality::kSilence, [this] { show(); });
  show();
}

void QualityProber::show() {
  if (!m_running || m_givenUp) return;
  const LinkFigures figures = m_quality.figures(m_deps.clock.now());
  HomePageState::LinkReadout readout;
  readout.condition = conditionOf(figures.state);
  readout.pingMs = figures.pingMs.value_or(-1);
  readout.jitterMs = figures.jitterMs;
  readout.lossPercent = figures.lossPercent;
  readout.history = figures.history;
  show(readout);
  if (readout.condition != m_logged && readout.condition != Condition::Measuring) {
    qCInfo(lcQuality).nospace() << "LINK_QUALITY " << conditionName(readout.condition)
                                << " ping_ms=" << readout.pingMs
                                << " jitter_ms=" << readout.jitterMs
                                << " loss_percent=" << readout.lossPercent;
    m_logged = readout.condition;
  }
}

void QualityProber::show(const HomePageState::LinkReadout& readout) {
  if (readout == m_deps.readout) return;
  const HomePageState::LinkReadout before = std::exchange(m_deps.readout, readout);
  m_deps.state.linkChangedFrom(before);
}

}  // namespace tarvolo
