#pragma once

#include "account/subscription_model_writer.h"

namespace tarvolo {

// The subscription's fields, to put them in a situation as account/ would.
inline SubscriptionModel& subscriptionOf(HomePageState& state) {
  return SubscriptionModelWriter(state).model();
}

}  // namespace tarvolo
