#pragma once

#include <utility>

#include "state/home_page_state.h"
#include "state/screen_models.h"

namespace tarvolo {

// Puts the connection's model in a situation, as connection/ would.
inline void setConnected(ScreenModels& models, HomePageState& state, bool connected) {
  models.connection.enter(
      connected ? ConnectionModel::Phase::Connected : ConnectionModel::Phase::Idle,
      state.statusLine());
}
inline void setConnectedTo(ScreenModels& models, HomePageState& state, const QString& serverId,
                           const QString& serverName = {}) {
  setConnected(models, state, true);
  models.connection.setServer(serverId, serverName);
}
inline void setRecoveryRunning(ScreenModels& models, bool running) {
  models.connection.recoveryRunningFlag() = running;
}
// A connect or a recovery holds the screen's buttons.
inline void setBusy(ScreenModels& models, bool busy) { models.connection.setBusy(busy); }
// The status pair, posted as the connection's, and whether the network
// answers, as connection/ would have them.
inline void showStatus(HomePageState& state, const QString& title, const QString& text) {
  state.statusLine().show({title, text});
}
inline void setOffline(HomePageState& state, bool offline) {
  state.statusLine().setOffline(offline);
}

// Shows `readout` as the quality readout, as connection/quality_prober does.
inline void showLink(ScreenModels& models, HomePageState& state,
                     const HomePageState::LinkReadout& readout) {
  if (readout == models.link) return;
  const HomePageState::LinkReadout before = std::exchange(models.link, readout);
  state.linkChangedFrom(before);
}

}  // namespace tarvolo
