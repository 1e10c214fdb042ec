#pragma once

#include "account/sign_in_model_writer.h"
#include "account/subscription_model_writer.h"

namespace tarvolo {

// The account's fields, to put them in a situation as account/ would.
inline SubscriptionModel& subscriptionOf(HomePageState& state) {
  return SubscriptionModelWriter(state).model();
}
inline HomePageState::SignInModel& signingIn(HomePageState& state) {
  return SignInModelWriter(state).model();
}

}  // namespace tarvolo
