#pragma once

#include "state/home_page_state.h"
#include "state/server_choice_model.h"

namespace tarvolo {

// The one writer of the server choice's model (state/server_choice_model.h).
// Each change is made without a screen update: the caller shows it in its
// own.
class ServerChoiceModelWriter {
 public:
  explicit ServerChoiceModelWriter(HomePageState& state) : m_model(state.serverChoiceModel()) {}

  ServerChoiceModel& model() { return m_model; }

 private:
  ServerChoiceModel& m_model;
};

}  // namespace tarvolo
