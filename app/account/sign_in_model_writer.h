#pragma once

#include "state/home_page_state.h"

namespace tarvolo {

// The one writer of the sign-in's model (HomePageState::SignInModel). Each
// change is made without a screen update: the caller shows it in its own.
class SignInModelWriter {
 public:
  explicit SignInModelWriter(HomePageState& state) : m_model(state.signInModel()) {}

  HomePageState::SignInModel& model() { return m_model; }

 private:
  HomePageState::SignInModel& m_model;
};

}  // namespace tarvolo
