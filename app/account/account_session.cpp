#include "account/account_session.h"

#include "account/sign_in_model_writer.h"

namespace tarvolo {

void AccountSession::setToken(const QString& token) {
  m_token = token;
  SignInModelWriter(m_state).model().signedIn = !token.isEmpty();
}

}  // namespace tarvolo
