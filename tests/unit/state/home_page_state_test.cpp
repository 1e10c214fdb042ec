/*
 * Checks the screen state built over a ScreenModels, by reading its derived values and by counting
 * its signals under QSignalSpy. The state keeps looking at the models it was created from, so a
 * test can write a model field directly and read the result back at once, with no attach or
 * redraw. Announcements are another path: update, redraw and snack reach the spies only between
 * attach and detach. In each test the models are declared before the state, so they are destroyed
 * after it.
 */
#include "state/home_page_state.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <tuple>

#include "account_situation.h"
#include "connection_phase.h"
#include "state/screen_models.h"

namespace tarvolo {
namespace {

// Reads a state that was neither attached nor written to, so the values are defaults or come from
// the site address given to the models.
TEST(HomePageState, StartsWithTheInitialValueOfEveryField) {
  ScreenModels models{QStringLiteral("https://site.example")};
  auto state = HomePageState::createState(models);
  for (TextInput* input : {state->mobileInput, state->passwordInput, state->codeInput,
                           state->pinInput, state->pinConfirmInput}) {
    EXPECT_TRUE(input->text().isEmpty());
  }
  for (bool flag :
       {state->busy(), state->connection().connected(), state->subscription().hasSub,
        state->offline(), state->metadata().noticeEnabled, state->metadata().updateAvailable,
        state->metadata().forceUpdate, state->signIn().isReset, state->subscription().trialAllowed,
        state->subscription().trialJustActivated, state->connection().recoveryRunning(),
        state->subscription().quotaExceeded}) {
    EXPECT_FALSE(flag);
  }
  EXPECT_FALSE(state->signedIn());
  EXPECT_EQ(state->signIn().loginStep, HomePageState::SignInStep::Mobile);
  EXPECT_TRUE(state->signIn().mobile.isEmpty());
  EXPECT_EQ(state->serverChoice().selectedMode, QStringLiteral("auto"));
  EXPECT_EQ(state->serverChoice().selectedServer, QStringLiteral("auto"));
  EXPECT_TRUE(state->connection().serverId().isEmpty() &&
              state->connection().serverName().isEmpty());
  EXPECT_TRUE(state->serverChoice().servers.isEmpty());
  EXPECT_EQ(state->statusTitle(), QStringLiteral("آماده اتصال"));
  EXPECT_EQ(state->statusText(), QStringLiteral("برای شروع وارد شوید."));
  EXPECT_EQ(state->subscription().subEnd, QStringLiteral("-"));
  EXPECT_TRUE(state->subscription().subSource.isEmpty() &&
              state->subscription().subPlanId.isEmpty());
  EXPECT_EQ(state->subscription().quotaLimitBytes + state->subscription().quotaUsedBytes +
                state->subscription().quotaRemainingBytes,
            0);
  EXPECT_EQ(state->subscription().quotaPercent, 0.0);
  EXPECT_EQ(state->metadata().purchaseLink, QStringLiteral("https://site.example/tarvolo/app-buy"));
  EXPECT_EQ(state->metadata().downloadUrl, QStringLiteral("https://site.example/tarvolo/apps"));
  EXPECT_EQ(state->metadata().noticeTitle, QStringLiteral("اطلاعیه تارولو"));
  EXPECT_TRUE(state->metadata().noticeBody.isEmpty() && state->metadata().updateMessage.isEmpty());
  // The expected version is the build's own macro, so this check follows a version bump without an
  // edit.
  EXPECT_EQ(state->metadata().latestVersion, QStringLiteral(TARVOLO_VERSION));
  // Creating a state does not attach it; the tests below rely on this for their detached half.
  EXPECT_FALSE(state->attached());
}

// A trial needs a subscription first. Then the source must be exactly "trial", in lower case,
// whatever the plan, or "gift" with a plan id that is empty, "null" or "0". A gift with plan "12"
// is therefore no trial, nor is a paid one without a plan.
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
  ScreenModels models{QString()};
  auto state = HomePageState::createState(models);
  // One state serves all rows. That works because each row sets all three fields, so nothing
  // carries over from the row before.
  for (const Case& c : cases) {
    models.subscription.hasSub = c.hasSub;
    models.subscription.subSource = QString::fromUtf8(c.source);
    models.subscription.subPlanId = QString::fromUtf8(c.planId);
    EXPECT_EQ(state->isTrial(), c.trial) << c.source << " / " << c.planId;
  }
}

// Attachment decides more than the signal: a detached update returns false and does not run its
// function at all, and a detached snack is dropped.
TEST(HomePageState, ChangesAreAnnouncedTogetherAndOnlyWhileAttached) {
  ScreenModels models{QString()};
  auto state = HomePageState::createState(models);
  QSignalSpy changed(state.get(), &HomePageState::changed);
  QSignalSpy snacks(state.get(), &HomePageState::snackRequested);

  // Had the function run, the title would now be "late"; the check below finds the initial title
  // instead.
  EXPECT_FALSE(state->update(
      [&](HomePageState& s) { showStatus(s, QStringLiteral("late"), s.statusText()); }));
  state->snack(QStringLiteral("late"));
  EXPECT_EQ(state->statusTitle(), QStringLiteral("آماده اتصال"));
  EXPECT_EQ(changed.count(), 0);
  EXPECT_EQ(snacks.count(), 0);

  state->attach();
  // Two separate changes inside one update give a single changed signal, so a listener does not
  // see the state between them.
  EXPECT_TRUE(state->update([&](HomePageState& s) {
    setBusy(models, true);
    showStatus(s, QStringLiteral("A"), QStringLiteral("B"));
  }));
  EXPECT_EQ(changed.count(), 1);
  state->snack(QStringLiteral("پیام"));
  ASSERT_EQ(snacks.count(), 1);
  EXPECT_EQ(snacks[0][0].toString(), QStringLiteral("پیام"));

  state->detach();
  // Busy is still true afterwards, from the attached update above, which shows that the function
  // was skipped and not merely left unannounced.
  EXPECT_FALSE(state->update([&](HomePageState&) { setBusy(models, false); }));
  EXPECT_TRUE(state->busy());
  EXPECT_EQ(changed.count(), 1);
}

// Unlike update, a direct write to the models takes effect while detached; only its announcement
// depends on attachment.
TEST(HomePageState, ARedrawAnnouncesDirectWritesOnlyWhileAttached) {
  ScreenModels models{QString()};
  auto state = HomePageState::createState(models);
  QSignalSpy changed(state.get(), &HomePageState::changed);
  setBusy(models, true);  // written directly: kept, shown at the next announcement
  state->redraw();
  EXPECT_EQ(changed.count(), 0);
  state->attach();
  // The count of one shows that the earlier redraw was dropped and not queued, and that attaching
  // emits no changed signal of its own.
  state->redraw();
  EXPECT_EQ(changed.count(), 1);
  EXPECT_TRUE(state->busy());
}

// A reading that differs anywhere emits linkChanged once, plus one signal for each field that
// differs. An identical reading emits nothing.
TEST(HomePageState, EachFieldOfTheQualityReadoutIsAnnouncedOnlyWhenItChanges) {
  using Condition = HomePageState::LinkCondition;
  ScreenModels models{QString()};
  auto state = HomePageState::createState(models);
  state->attach();
  QSignalSpy any(state.get(), &HomePageState::linkChanged);
  QSignalSpy condition(state.get(), &HomePageState::linkConditionChanged);
  QSignalSpy ping(state.get(), &HomePageState::pingMsChanged);
  QSignalSpy jitter(state.get(), &HomePageState::jitterMsChanged);
  QSignalSpy loss(state.get(), &HomePageState::lossPercentChanged);
  QSignalSpy history(state.get(), &HomePageState::pingHistoryChanged);
  // Takes a snapshot of the six totals in the order any, condition, ping, jitter, loss, history.
  // The totals run on through the whole test, so each expectation is the previous one plus what
  // the last reading changed.
  const auto counts = [&] {
    return std::tuple{any.count(),    condition.count(), ping.count(),
                      jitter.count(), loss.count(),      history.count()};
  };

  // The loss of 0 equals the value the state starts with, so the loss signal stays at zero while
  // the other four fields each count one.
  showLink(models, *state, {Condition::Good, 40, 2, 0, {40}});
  EXPECT_EQ(counts(), std::tuple(1, 1, 1, 1, 0, 1));
  // A new echo with the same figures: only the graph.
  showLink(models, *state, {Condition::Good, 40, 2, 0, {40, 40}});
  EXPECT_EQ(counts(), std::tuple(2, 1, 1, 1, 0, 2));
  showLink(models, *state, {Condition::Good, 40, 2, 0, {40, 40}});  // the same again
  EXPECT_EQ(counts(), std::tuple(2, 1, 1, 1, 0, 2));
  // One echo in three failed, hence the -1 in the history and the loss of 33. Ping and jitter keep
  // their figures, so their counts stay at 1.
  showLink(models, *state, {Condition::Unstable, 40, 2, 33, {40, 40, -1}});
  EXPECT_EQ(counts(), std::tuple(3, 2, 1, 1, 1, 3));
  EXPECT_FALSE(state->linkNoticeText().isEmpty());
}

// The rows fix an order of precedence. Connected wins in each row that has it, even when busy or
// without a subscription. Next comes busy, which reads as Connecting when signed in with a
// subscription and as Working otherwise. Only an idle state tells SignedOut, NoSubscription and
// Ready apart.
TEST(HomePageState, ThePhaseTheButtonAndThePillShow) {
  using Phase = HomePageState::PowerState;
  struct Case {
    bool signedIn, hasSub, busy, connected;
    Phase phase;
  };
  const Case cases[] = {
      {false, false, false, false, Phase::SignedOut},
      {true, false, false, false, Phase::NoSubscription},
      {true, true, false, false, Phase::Ready},
      {true, false, true, false, Phase::Working},   // a trial being taken
      {false, false, true, false, Phase::Working},  // a sign-in
      {true, true, true, false, Phase::Connecting},
      {true, true, false, true, Phase::Connected},
      {true, true, true, true, Phase::Connected},    // a recovery
      {true, false, false, true, Phase::Connected},  // the subscription ran out while up
  };
  ScreenModels models{QString()};
  auto state = HomePageState::createState(models);
  for (const Case& c : cases) {
    models.signIn.signedIn = c.signedIn;
    models.subscription.hasSub = c.hasSub;
    setBusy(models, c.busy);
    setConnected(models, *state, c.connected);
    EXPECT_EQ(state->powerState(), c.phase) << c.signedIn << c.hasSub << c.busy << c.connected;
  }
}

TEST(HomePageState, TheQuotaLevelAndTheTextsWithTheirFallbacks) {
  using Level = HomePageState::QuotaLevel;
  ScreenModels models{QString()};
  auto state = HomePageState::createState(models);
  // The High level begins at exactly 80, so 79.9 is still Normal. The exceeded flag outranks the
  // figure in both directions: 10 percent with the flag is Exceeded, 100 percent without it is
  // only High.
  const std::tuple<double, bool, Level> levels[] = {
      {0, false, Level::Normal}, {79.9, false, Level::Normal}, {80, false, Level::High},
      {100, false, Level::High}, {10, true, Level::Exceeded},
  };
  for (const auto& [percent, exceeded, level] : levels) {
    models.subscription.quotaPercent = percent;
    models.subscription.quotaExceeded = exceeded;
    EXPECT_EQ(state->quotaLevel(), level) << percent << exceeded;
  }

  // This must come before the limit is set: the loop above changed only the percentage and the
  // flag, so the limit is still 0 and the fallback sentence is shown.
  EXPECT_EQ(state->quotaLineText(), QStringLiteral("حجم نامحدود یا ثبتنشده"));
  // Sizes are binary, so 50LL << 30 is 53687091200 bytes and prints as 50. The LL suffix matters
  // because that value does not fit in 32 bits.
  models.subscription.quotaLimitBytes = 50LL << 30;
  models.subscription.quotaRemainingBytes = 35LL << 30;
  EXPECT_EQ(state->quotaLineText(), QStringLiteral("حجم کل: 50 گیگ • باقیمانده: 35 گیگ"));

  // A message of nothing but white space counts as missing, just like an empty one.
  for (const char* blank : {"", "  \n"}) {
    models.metadata.updateMessage = QString::fromLatin1(blank);
    EXPECT_EQ(state->updateText(),
              QStringLiteral("برای دریافت نسخه جدید، برنامه را بروزرسانی کنید."));
  }
  models.metadata.updateMessage = QStringLiteral("نسخه ۲");
  EXPECT_EQ(state->updateText(), QStringLiteral("نسخه ۲"));

  // Joining value and label into one string lets a single comparison cover the tabs' number, order
  // and both fields.
  QStringList modes;
  for (const QVariant& tab : HomePageState::modeTabs()) {
    modes << tab.toMap().value(QStringLiteral("value")).toString() + QLatin1Char('=') +
                 tab.toMap().value(QStringLiteral("label")).toString();
  }
  EXPECT_EQ(modes, QStringList({"tcp=TCP", "udp=UDP", "auto=Auto"}));
}

}  // namespace
}  // namespace tarvolo
