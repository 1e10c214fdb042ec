#pragma once

#include <QCoroTask>
#include <functional>
#include <memory>

#include "account/account_keys.h"
#include "account/account_session.h"
#include "account/local_sign_out.h"
#include "account/server_choices.h"
#include "account/subscription.h"
#include "panel/panel_api.h"
#include "panel/panel_replies.h"
#include "state/home_page_state.h"
#include "store/local_store.h"

namespace tarvolo {

// Sign-in with a mobile number: an SMS code and a new four-digit PIN the
// first time (and for a forgotten PIN), the PIN afterwards; and the sign-out.
// The steps live in the state's `loginStep`; every message goes to a snack
// or the status pair. Numbers typed with Persian or Arabic-Indic digits are
// read as ASCII digits.
class SignIn {
 public:
  struct Dependencies {
    HomePageState& state;
    // Where the sign-in stands: the sign-in is its owner (the session keeps
    // its signedIn).
    HomePageState::SignInModel& model;
    AccountSession& session;
    PanelApi& panel;
    AccountKeys& keys;
    LocalSignOut& signOut;
    Subscription& subscription;
    ServerChoices& servers;
    AppMetadata& metadata;
    QString siteBaseUrl;
    StoreOpener openStore;
    // Ends the connection before a sign-out (the connection's disconnect).
    std::function<QCoro::Task<void>()> disconnect;
  };

  explicit SignIn(Dependencies dependencies) : m_deps(std::move(dependencies)) {}

  // The main button of the sign-in panel: the operation of the current step.
  QCoro::Task<void> login();
  // Asks for a sign-in of the typed number (with `reset`, a PIN reset of the
  // number of the running sign-in).
  QCoro::Task<void> startAuth(bool reset = false);
  QCoro::Task<void> verifyOtp();
  QCoro::Task<void> setPin();
  QCoro::Task<void> loginPass();
  // Takes over a sign-in answer.
  QCoro::Task<void> handleLogin(panel_replies::LoginReply reply);
  // Back to the number step, keeping the typed number.
  void changeNumber();
  // Ends the connection, then the account on this machine.
  QCoro::Task<void> logout();

 private:
  void setBusy(bool busy);
  void snack(const QString& text) { m_deps.state.snack(text); }
  void clearSecondaryInputs();

  Dependencies m_deps;
};

}  // namespace tarvolo
