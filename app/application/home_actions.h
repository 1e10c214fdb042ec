#pragma once

#include "account/app_metadata.h"
#include "account/sign_in.h"
#include "account/subscription.h"
#include "connection/connection_control.h"
#include "flows/connection_options.h"
#include "state/home_page_state.h"
#include "state/screen_actions.h"
#include "support_report/support_report.h"

namespace tarvolo {

// The screen's actions wired to the operations of the account and the
// connection. Each starts its operation and returns; the operation reports
// through the state. The main button's actions, the trial and the sign-out
// are dropped while `busy`, as their buttons are disabled then, and so is
// connect while a connect runs; the text buttons and disconnect stay live.
// The option tabs take a choice only while neither busy nor connected.
class HomeActions final : public ScreenActions {
 public:
  struct Dependencies {
    HomePageState& state;
    SignIn& signIn;
    Subscription& subscription;
    AppMetadata& metadata;
    ConnectionControl& control;
    ConnectionOptions& options;
    SupportReport& report;
  };

  explicit HomeActions(Dependencies dependencies) : m_deps(dependencies) {}
  Q_DISABLE_COPY_MOVE(HomeActions)

  void login() override;
  void startAuth(bool reset) override;
  void changeNumber() override;
  void logout() override;
  void activateTrial() override;
  void connectTunnel() override;
  void disconnectTunnel() override;
  void selectServer(const QString& serverId) override;
  void selectMode(const QString& mode) override;
  void openPurchasePage() override;
  void openDownloadPage() override;
  // Stays live while busy: a report neither waits for an operation nor
  // holds one up; a second press while one is written does nothing.
  void writeSupportReport() override;

 private:
  Dependencies m_deps;
};

}  // namespace tarvolo
