#pragma once

#include <QString>

#include "state/home_page_state.h"

namespace tarvolo {

// The signed-in account's secrets, which the screen never reads: the
// panel's session token and, while a new PIN is being chosen, the setup
// token the code's check gave. account/ holds it (and the start-up that
// loads the store); the screen's state only learns whether someone is
// signed in.
class AccountSession {
 public:
  // `signIn`: the sign-in's model, whose signedIn the session keeps.
  explicit AccountSession(HomePageState::SignInModel& signIn) : m_signIn(signIn) {}
  AccountSession(const AccountSession&) = delete;
  AccountSession& operator=(const AccountSession&) = delete;

  // Empty: nobody is signed in.
  const QString& token() const { return m_token; }
  // Signed in with `token`, or out with an empty one; the state's
  // signedIn follows at its next announcement.
  void setToken(const QString& token);

  const QString& setupToken() const { return m_setupToken; }
  void setSetupToken(const QString& setupToken) { m_setupToken = setupToken; }

 private:
  HomePageState::SignInModel& m_signIn;
  QString m_token;
  QString m_setupToken;
};

}  // namespace tarvolo
