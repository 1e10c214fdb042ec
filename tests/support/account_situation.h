#pragma once

#include "account/metadata_model_writer.h"
#include "account/server_choice_model_writer.h"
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
inline MetadataModel& metadataOf(HomePageState& state) {
  return MetadataModelWriter(state).model();
}
inline ServerChoiceModel& choiceOf(HomePageState& state) {
  return ServerChoiceModelWriter(state).model();
}

}  // namespace tarvolo
