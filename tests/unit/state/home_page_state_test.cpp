#include "state/home_page_state.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace tarvolo {
namespace {

TEST(HomePageState, StartsWithTheInitialValueOfEveryField) {
  auto state = HomePageState::createState(QStringLiteral("https://site.example"));
  for (TextInput* input : {state->mobileInput, state->passwordInput, state->codeInput,
                           state->pinInput, state->pinConfirmInput}) {
    EXPECT_TRUE(input->text().isEmpty());
  }
  for (bool flag :
       {state->busy, state->connected, state->hasSub, state->offline, state->noticeEnabled,
        state->updateAvailable, state->forceUpdate, state->isReset, state->trialAllowed,
        state->trialJustActivated, state->verifying, state->recovering, state->stopRequested,
        state->quotaExceeded}) {
    EXPECT_FALSE(flag);
  }
  EXPECT_EQ(state->watchTimer, nullptr);
  EXPECT_EQ(state->failedChecks, 0);
  EXPECT_FALSE(state->lastRecoveryAt.has_value());
  EXPECT_FALSE(state->signedIn());
  EXPECT_EQ(state->loginStep, QStringLiteral("mobile"));
  EXPECT_TRUE(state->mobile.isEmpty() && state->setupToken.isEmpty());
  EXPECT_EQ(state->selectedMode, QStringLiteral("auto"));
  EXPECT_EQ(state->selectedServer, QStringLiteral("auto"));
  EXPECT_TRUE(state->connectedServerId.isEmpty() && state->connectedServerName.isEmpty());
  EXPECT_TRUE(state->servers.isEmpty());
  EXPECT_EQ(state->statusTitle, QStringLiteral("آماده اتصال"));
  EXPECT_EQ(state->statusText, QStringLiteral("برای شروع وارد شوید."));
  EXPECT_EQ(state->subEnd, QStringLiteral("-"));
  EXPECT_TRUE(state->subSource.isEmpty() && state->subPlanId.isEmpty());
  EXPECT_EQ(state->quotaLimitBytes + state->quotaUsedBytes + state->quotaRemainingBytes, 0);
  EXPECT_EQ(state->quotaPercent, 0.0);
  EXPECT_EQ(state->purchaseLink, QStringLiteral("https://site.example/tarvolo/app-buy"));
  EXPECT_EQ(state->downloadUrl, QStringLiteral("https://site.example/tarvolo/apps"));
  EXPECT_EQ(state->noticeTitle, QStringLiteral("اطلاعیه تارولو"));
  EXPECT_TRUE(state->noticeBody.isEmpty() && state->updateMessage.isEmpty());
  EXPECT_EQ(state->latestVersion, QStringLiteral("1.1.29"));
  EXPECT_FALSE(state->attached());
}

TEST(HomePageState, IsTrialFollowsSourceAndPlan) {
  struct Case {
    bool hasSub;
    const char* source;
    const char* planId;
    bool trial;
  };
  const Case cases[] = {
      {false, "trial", "", false},  {true, "trial", "7", true}, {true, "gift", "", true},
      {true, "gift", "null", true}, {true, "gift", "0", true},  {true, "gift", "12", false},
      {true, "paid", "", false},    {true, "", "", false},      {true, "Trial", "", false},
  };
  auto state = HomePageState::createState(QString());
  for (const Case& c : cases) {
    state->hasSub = c.hasSub;
    state->subSource = QString::fromUtf8(c.source);
    state->subPlanId = QString::fromUtf8(c.planId);
    EXPECT_EQ(state->isTrial(), c.trial) << c.source << " / " << c.planId;
  }
}

TEST(HomePageState, ChangesAreAnnouncedTogetherAndOnlyWhileAttached) {
  auto state = HomePageState::createState(QString());
  QSignalSpy changed(state.get(), &HomePageState::changed);
  QSignalSpy snacks(state.get(), &HomePageState::snackRequested);

  EXPECT_FALSE(state->update([](HomePageState& s) { s.statusTitle = QStringLiteral("late"); }));
  state->snack(QStringLiteral("late"));
  EXPECT_EQ(state->statusTitle, QStringLiteral("آماده اتصال"));
  EXPECT_EQ(changed.count(), 0);
  EXPECT_EQ(snacks.count(), 0);

  state->attach();
  EXPECT_TRUE(state->update([](HomePageState& s) {
    s.busy = true;
    s.statusTitle = QStringLiteral("A");
    s.statusText = QStringLiteral("B");
  }));
  EXPECT_EQ(changed.count(), 1);
  state->snack(QStringLiteral("پیام"));
  ASSERT_EQ(snacks.count(), 1);
  EXPECT_EQ(snacks[0][0].toString(), QStringLiteral("پیام"));

  state->detach();
  EXPECT_FALSE(state->update([](HomePageState& s) { s.busy = false; }));
  EXPECT_TRUE(state->busy);
  EXPECT_EQ(changed.count(), 1);
}

}  // namespace
}  // namespace tarvolo
