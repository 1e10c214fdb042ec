#include "application/home_actions.h"

#include <QLoggingCategory>

#include "platform/coro/start_detached.h"
#include "platform/failure.h"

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

// Each action but the support report's tells the status line that the user
// acted (state/status_line.h): a failure's pair is then no longer kept.
void HomeActions::login() {
  m_deps.state.userActed();
  if (m_deps.state.busy()) return;
  run(m_deps.signIn.login(), "sign-in");
}

void HomeActions::startAuth(bool reset) {
  m_deps.state.userActed();
  run(m_deps.signIn.startAuth(reset), "sign-in start");
}

void HomeActions::changeNumber() {
  m_deps.state.userActed();
  m_deps.signIn.changeNumber();
}

void HomeActions::logout() {
  m_deps.state.userActed();
  if (m_deps.state.busy()) return;
  run(m_deps.signIn.logout(), "sign-out");
}

void HomeActions::activateTrial() {
  m_deps.state.userActed();
  if (m_deps.state.busy()) return;
  run(m_deps.subscription.activateTrial(), "trial");
}

void HomeActions::connectTunnel() {
  m_deps.state.userActed();
  if (m_deps.state.busy() && !m_deps.state.connection().connected()) return;
  run(m_deps.control.connect(), "connect");
}

void HomeActions::disconnectTunnel() {
  m_deps.state.userActed();
  run(m_deps.control.disconnect(), "disconnect");
}

void HomeActions::selectServer(const QString& serverId) {
  m_deps.state.userActed();
  run(m_deps.options.selectServer(serverId), "server choice");
}

void HomeActions::selectMode(const QString& mode) {
  m_deps.state.userActed();
  m_deps.options.selectMode(mode);
}

void HomeActions::openPurchasePage() {
  m_deps.state.userActed();
  m_deps.metadata.open(m_deps.metadata.purchaseUrl());
}

void HomeActions::openDownloadPage() {
  m_deps.state.userActed();
  m_deps.metadata.open(m_deps.state.metadata().downloadUrl);
}

void HomeActions::writeSupportReport() { m_deps.report.start(); }

}  // namespace tarvolo
