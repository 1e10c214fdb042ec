/*
 * Keeps the sign-in model's signedIn in step with the token.
 */
#include "account/account_session.h"

namespace tarvolo {

void AccountSession::setToken(const QString& token) {
  m_token = token;
  m_signIn.signedIn = !token.isEmpty();
}

}  // namespace tarvolo
