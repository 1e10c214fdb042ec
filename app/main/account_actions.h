#pragma once

#include "account/app_metadata.h"
#include "account/home_page_state.h"
#include "account/screen_actions.h"
#include "account/sign_in.h"
#include "account/subscription.h"

namespace tarvolo {

// The screen's actions wired to the account's operations. Each starts its
// operation and returns; the operation reports through the state. The main
// button's actions, the trial and the sign-out are dropped while `busy`, as
// their buttons are disabled then; the text buttons stay live. The power
// button and the option tabs are not wired here.
class AccountActions final : public ScreenActions {
 public:
  struct Dependencies {
    HomePageState& state;
    SignIn& signIn;
    Subscription& subscription;
    AppMetadata& metadata;
  };

  explicit AccountActions(Dependencies dependencies) : m_deps(dependencies) {}

  void login() override;
  void startAuth(bool reset) override;
  void changeNumber() override;
  void logout() override;
  void activateTrial() override;
  void connect() override {}
  void disconnect() override {}
  void selectServer(const QString&) override {}
  void selectMode(const QString&) override {}
  void openPurchasePage() override;
  void openDownloadPage() override;

 private:
  Dependencies m_deps;
};

}  // namespace tarvolo
