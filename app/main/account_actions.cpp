#include "main/account_actions.h"

#include <QLoggingCategory>

#include "platform/failure.h"
#include "platform/timeout.h"

namespace tarvolo {
namespace {

Q_LOGGING_CATEGORY(lcActions, "tarvolo.actions")

// The operations report their own outcomes; what still escapes them is a
// fault of the program, logged rather than lost.
void run(QCoro::Task<void> operation, const char* name) {
  startDetached(std::move(operation), [name](std::exception_ptr error) {
    qCWarning(lcActions) << name << "ended with" << failureText(error);
  });
}

}  // namespace

void AccountActions::login() {
  if (m_deps.state.busy) return;
  run(m_deps.signIn.login(), "sign-in");
}

void AccountActions::startAuth(bool reset) { run(m_deps.signIn.startAuth(reset), "sign-in start"); }

void AccountActions::changeNumber() { m_deps.signIn.changeNumber(); }

void AccountActions::logout() {
  if (m_deps.state.busy) return;
  run(m_deps.signIn.logout(), "sign-out");
}

void AccountActions::activateTrial() {
  if (m_deps.state.busy) return;
  run(m_deps.subscription.activateTrial(), "trial");
}

void AccountActions::openPurchasePage() { m_deps.metadata.open(m_deps.metadata.purchaseUrl()); }

void AccountActions::openDownloadPage() { m_deps.metadata.open(m_deps.state.downloadUrl); }

}  // namespace tarvolo
