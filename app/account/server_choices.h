#pragma once

#include <QCoroTask>
#include <QList>
#include <functional>
#include <memory>

#include "account/account_keys.h"
#include "account/account_session.h"
#include "panel/panel_api.h"
#include "panel/server_records.h"
#include "platform/clock.h"
#include "state/home_page_state.h"
#include "state/server_choice_model.h"
#include "store/local_store.h"

namespace tarvolo {

// The servers the user can pick: taken from the panel's answers, kept in the
// store for the next start, refreshed in the background.
class ServerChoices {
 public:
  struct Dependencies {
    HomePageState& state;
    // The servers offered and the options' choices: the server choices are
    // their owner.
    ServerChoiceModel& model;
    AccountSession& session;
    PanelApi& panel;
    AccountKeys& keys;
    Clock& clock;
    StoreOpener openStore;
  };

  explicit ServerChoices(Dependencies dependencies) : m_deps(std::move(dependencies)) {}

  // Replaces the servers with the panel's offer when it is not empty, and
  // caches it (not awaited); a chosen server no longer offered falls back to
  // "auto", in the state and in the store (not awaited). Announces nothing.
  void applyAvailableServers(const QList<ServerChoice>& offered);
  // Takes the cached list of the last run, when there is a usable one.
  void loadCachedServers(const LocalStore& store);
  // Takes the mode and the server the options panel last stored ("auto"
  // for each the store lacks).
  void loadStoredChoices(const LocalStore& store);
  // The options panel's choices, without a screen update: the caller makes
  // it in its own.
  void chooseMode(const QString& mode) { m_deps.model.selectedMode = mode; }
  void chooseServer(const QString& serverId) { m_deps.model.selectedServer = serverId; }
  // Asks the panel for the servers, a second time 1400 ms later when the
  // first answer brought fewer than three. Never fails.
  QCoro::Task<void> refreshServerChoices();

 private:
  QCoro::Task<void> cacheAvailableServers(QList<ServerChoice> servers);
  QCoro::Task<void> storeAutomaticChoice();
  // One attempt of the refresh; true when it leaves three servers or more.
  QCoro::Task<bool> refreshOnce();

  Dependencies m_deps;
};

}  // namespace tarvolo
