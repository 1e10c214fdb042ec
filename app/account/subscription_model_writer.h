#pragma once

#include "state/home_page_state.h"
#include "state/subscription_model.h"

namespace tarvolo {

// The one writer of the subscription's model (state/subscription_model.h).
// Each change is made without a screen update: the caller shows it in its
// own.
class SubscriptionModelWriter {
 public:
  explicit SubscriptionModelWriter(HomePageState& state) : m_model(state.subscriptionModel()) {}

  SubscriptionModel& model() { return m_model; }
  // Sets the quota to none.
  void clearQuota();
  // A connect has waited for the trial just activated: the next one does
  // not.
  void trialWaitDone() { m_model.trialJustActivated = false; }

 private:
  SubscriptionModel& m_model;
};

}  // namespace tarvolo
