#pragma once

#include "state/home_page_state.h"
#include "state/status_line.h"

namespace tarvolo {

// The one writer of the sign-in's model (HomePageState::SignInModel), and
// the sign-in's voice on the status line. Each change is made without a
// screen update: the caller shows it in its own.
class SignInModelWriter {
 public:
  explicit SignInModelWriter(HomePageState& state) : m_state(state) {}

  HomePageState::SignInModel& model() { return m_state.signInModel(); }
  // Posts `pair` as the sign-in's news (state/status_line.h).
  void showStatus(const StatusPair& pair) { m_state.statusLine().show(pair); }
  // The panel could not be reached (or could again).
  void setOffline(bool offline) { m_state.statusLine().setOffline(offline); }

 private:
  HomePageState& m_state;
};

}  // namespace tarvolo
