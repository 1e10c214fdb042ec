#pragma once

#include "state/home_page_state.h"
#include "state/status_line.h"
#include "state/subscription_model.h"

namespace tarvolo {

// The one writer of the subscription's model (state/subscription_model.h),
// and the subscription's voice on the status line. Each change is made
// without a screen update: the caller shows it in its own.
class SubscriptionModelWriter {
 public:
  explicit SubscriptionModelWriter(HomePageState& state)
      : m_state(state), m_model(state.subscriptionModel()) {}

  SubscriptionModel& model() { return m_model; }
  // Sets the quota to none.
  void clearQuota();
  // A connect has waited for the trial just activated: the next one does
  // not.
  void trialWaitDone() { m_model.trialJustActivated = false; }
  // Posts `pair` as news: the trial's steps, the session's end, the start
  // without the panel, the pair after a sign-in or from the cache.
  void showNews(const StatusPair& pair) { m_state.statusLine().show(pair); }
  // Posts `pair` as what a routine check of the account found (ready, the
  // panel out of reach): dropped while the connection holds the line or a
  // failure's pair is kept (state/status_line.h); returns whether it is
  // shown.
  bool showFinding(const StatusPair& pair) { return m_state.statusLine().showFinding(pair); }
  // Posts `pair` as what a check found that the user must see (no
  // subscription, the quota spent, the account blocked): dropped while the
  // connection holds the line, shown over a failure's pair.
  bool showAlert(const StatusPair& pair) {
    return m_state.statusLine().showFinding(pair, StatusLine::Finding::Alert);
  }
  // The panel could not be reached (or answered).
  void setOffline(bool offline) { m_state.statusLine().setOffline(offline); }

 private:
  HomePageState& m_state;
  SubscriptionModel& m_model;
};

}  // namespace tarvolo
