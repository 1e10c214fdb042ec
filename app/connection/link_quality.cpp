/*
 * Turns echo outcomes into ping, jitter, loss and a link state. record() fills a bounded queue and
 * figures() computes from it afresh at each call, but keeps the unstable condition and the figures
 * that crossed a threshold between calls, so the hold starts and ends only when figures() is
 * called. restart() has to come first, as silence is counted from its time until an answer
 * arrives.
 */
#include "connection/link_quality.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tarvolo {
namespace {

int wholeMilliseconds(double microseconds) {
  return static_cast<int>(std::lround(microseconds / 1000.0));
}

}  // namespace

void LinkQuality::restart(WallTime now) {
  m_samples.clear();
  m_since = now;
  m_lastAnswer.reset();
  m_unstableSince.reset();
}

void LinkQuality::record(WallTime sentAt, std::optional<Microseconds> roundTrip) {
  // A negative value could round to -1, which the history uses for a lost echo.
  if (roundTrip && roundTrip->count() < 0) roundTrip = Microseconds{0};
  m_samples.push_back({sentAt, roundTrip});
  while (m_samples.size() > static_cast<size_t>(kKeptSamples)) m_samples.pop_front();
  if (roundTrip) {
    const WallTime answeredAt = sentAt + *roundTrip;
    // Outcomes may be recorded out of sending order; the latest answer time is kept.
    if (!m_lastAnswer || answeredAt > *m_lastAnswer) m_lastAnswer = answeredAt;
  }
}

LinkFigures LinkQuality::figures(WallTime now) {
  LinkFigures figures;
  std::vector<double> answers;  // microseconds, in the order sent
  int inWindow = 0;
  int lost = 0;
  for (const Sample& sample : m_samples) {
    figures.history << (sample.roundTrip
                            ? wholeMilliseconds(static_cast<double>(sample.roundTrip->count()))
                            : -1);
    // The history above takes every kept sample, the figures just those of the window. An echo
    // exactly 20 s old is out, as is one dated after `now` by a clock set back.
    if (sample.sentAt <= now - kWindow || sample.sentAt > now) continue;
    ++inWindow;
    if (sample.roundTrip)
      answers.push_back(static_cast<double>(sample.roundTrip->count()));
    else
      ++lost;
  }

  double jitter = 0;  // microseconds
  if (!answers.empty()) {
    // Lost echoes are skipped, not counted as jumps: 40, 50, lost, 30 ms gives (10 + 20) / 2 = 15
    // ms.
    for (size_t i = 1; i < answers.size(); ++i) jitter += std::abs(answers[i] - answers[i - 1]);
    if (answers.size() > 1) jitter /= static_cast<double>(answers.size() - 1);
    figures.jitterMs = wholeMilliseconds(jitter);
    std::vector<double> sorted = answers;
    std::sort(sorted.begin(), sorted.end());
    const size_t middle = sorted.size() / 2;
    const double median =
        sorted.size() % 2 == 1 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
    figures.pingMs = wholeMilliseconds(median);
  }
  if (inWindow > 0) figures.lossPercent = static_cast<int>(std::lround(100.0 * lost / inWindow));

  // A clock set back starts the hold again rather than stretching it.
  if (m_unstableSince && *m_unstableSince > now) m_unstableSince = now;
  bool crossed = false;
  if (inWindow > 0) {
    // Loss is compared without division: 1 lost of 10 is 100 > 100, not crossed; 2 of 10 is 200 >
    // 100, crossed. Jitter is compared unrounded, so 30.4 ms crosses though it shows as 30.
    crossed = lost * 100 > kUnstableLossPercent * inWindow || jitter > kUnstableJitterMs * 1000.0;
    const bool clearlyBetter =
        lost * 100 <= kSteadyLossPercent * inWindow && jitter <= kSteadyJitterMs * 1000.0;
    // Set at the first crossing and not renewed by later ones, so the minute runs from the start
    // of the unstable spell.
    if (crossed && !m_unstableSince) m_unstableSince = now;
    if (clearlyBetter && m_unstableSince && now - *m_unstableSince >= kUnstableHold)
      m_unstableSince.reset();
  }
  if (crossed) {
    m_crossedLossPercent = figures.lossPercent;
    m_crossedJitterMs = figures.jitterMs;
  } else if (m_unstableSince) {
    // Held by the minute: the figures that keep it unstable.
    figures.lossPercent = m_crossedLossPercent;
    figures.jitterMs = m_crossedJitterMs;
  }

  const WallTime heardFrom = m_lastAnswer.value_or(m_since);
  // Silence outranks the unstable state but leaves its hold running, so unstable can show again at
  // the next answer.
  if (now - heardFrom >= kSilence) {
    figures.state = LinkState::NoAnswer;
  } else if (m_samples.empty()) {
    figures.state = LinkState::Measuring;
  } else if (m_unstableSince) {
    figures.state = LinkState::Unstable;
  } else {
    figures.state = LinkState::Good;
  }
  return figures;
}

}  // namespace tarvolo
