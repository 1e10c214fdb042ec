#include "account/subscription.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTimeZone>

#include "account_fixture.h"
#include "account_situation.h"
#include "connection_phase.h"
#include "store/store_keys.h"

namespace tarvolo::testing {
namespace {

using namespace std::chrono_literals;
namespace keys = store_keys;
using Json = nlohmann::ordered_json;

const QString kReady = QStringLiteral("برای اتصال آمادهاید.");
const QString kExhaustedText = QStringLiteral("برای تمدید، دکمه خرید / تمدید اشتراک را بزنید.");
const QString kCachedShown =
    QStringLiteral("اطلاعات آنلاین موقتاً در دسترس نیست؛ آخرین اطلاعات ذخیرهشده نمایش داده میشود.");

TEST(SubscriptionReading, AQuotaObject) {
  ScreenModels models{QStringLiteral("https://site.example")};
  auto state = HomePageState::createState(models);
  Subscription::applyQuota(models.subscription, {true, 1073741824, 5, 0, 12.5, false});
  EXPECT_EQ(state->subscription().quotaLimitBytes, 1073741824);
  EXPECT_EQ(state->subscription().quotaUsedBytes, 5);
  EXPECT_EQ(state->subscription().quotaRemainingBytes, 0);
  EXPECT_EQ(state->subscription().quotaPercent, 12.5);
  EXPECT_FALSE(state->subscription().quotaExceeded);
  Subscription::applyQuota(models.subscription, {true, 0, 0, 9, 0, true});
  EXPECT_TRUE(state->subscription().quotaExceeded);
  EXPECT_EQ(state->subscription().quotaRemainingBytes, 9);
  Subscription::applyQuota(models.subscription, {});
  EXPECT_EQ(state->subscription().quotaRemainingBytes + state->subscription().quotaLimitBytes, 0);
}

TEST(SubscriptionReading, CachedEndIsActiveUntilItsMoment) {
  const QDateTime before(QDate(2030, 1, 1), QTime(9, 59, 59));
  const QDateTime at(QDate(2030, 1, 1), QTime(10, 0, 0));
  const QDateTime lateThatDay(QDate(2030, 1, 1), QTime(23, 59, 58));
  const QDateTime endOfDay(QDate(2030, 1, 1), QTime(23, 59, 59));
  struct Case {
    const char* text;
    QDateTime now;
    bool active;
  };
  const Case cases[] = {
      {"2030-01-01", lateThatDay, true},
      {"2030-01-01", endOfDay, false},
      {"2030-01-01 10:00:00", before, true},
      {"2030-01-01 10:00:00", at, false},
      {"  2030-01-01T10:00:00.000000Z ", before, true},  // read as 10:00 local time
      {"2030-01-01T10:00:00.5", at, false},
      {"2030-01-01T10:00", before, true},
      {"-", before, false},
      {"NULL", before, false},
      {"", before, false},
      {"soon", before, false},
      {"2030-13-01", before, false},
      {"2030-02-30", before, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Subscription::cachedSubscriptionEndIsActive(QString::fromUtf8(c.text), c.now),
              c.active)
        << c.text << " at " << c.now.toString(Qt::ISODate).toStdString();
  }
  // A zone given in the text is honoured.
  const QDateTime utcTen(QDate(2030, 1, 1), QTime(10, 0, 0), QTimeZone::utc());
  EXPECT_TRUE(Subscription::cachedSubscriptionEndIsActive(
      QStringLiteral("2030-01-01T10:00:00+00:00"), utcTen.addSecs(-1)));
  EXPECT_FALSE(Subscription::cachedSubscriptionEndIsActive(
      QStringLiteral("2030-01-01T10:00:00+00:00"), utcTen));
}

class SubscriptionTest : public AccountFixture {
 protected:
  void SetUp() override {
    tunnel.pairs = {{QStringLiteral("private-1"), QStringLiteral("public-1")}};
  }
  void answer(const Json& reply) {
    panel.script = [reply](const ScriptedPanel::Request&) { return reply; };
  }
  void unreachable() {
    panel.script = [](const ScriptedPanel::Request&) -> Json {
      throw Failure(QStringLiteral("connection refused"));
    };
  }
  std::pair<QString, QString> status() const { return {state->statusTitle(), state->statusText()}; }
  void giveSubscription() {
    models.subscription.hasSub = true;
    models.subscription.subSource = QStringLiteral("paid");
    models.subscription.subPlanId = QStringLiteral("7");
    models.subscription.subEnd = QStringLiteral("2031-01-01");
    models.subscription.quotaLimitBytes = 100;
  }
};

TEST_F(SubscriptionTest, EveryOutcomeOfTheCheck) {
  struct Case {
    const char* name;
    const char* answer = nullptr;  // nullptr: the request fails
    bool connected = false;
    bool hadSub = false;
    // expected afterwards
    bool hasSub = false;
    bool offline = false;
    std::pair<const char*, const char*> status = {};  // {nullptr, nullptr}: unchanged
    const char* subEnd = "-";
    bool cacheWritten = false;
  };
  const Case cases[] = {
      {.name = "active",
       .answer = R"({"ok":true,"subscription":{"source":"paid","plan_id":3,"end_at":"2031-05-05"},
                    "quota":{"limit_bytes":10,"used_bytes":2}})",
       .hasSub = true,
       .status = {"اشتراک فعال است", "برای اتصال آمادهاید."},
       .subEnd = "2031-05-05",
       .cacheWritten = true},
      {.name = "trial",
       .answer = R"({"ok":true,"subscription":{"type":"gift","plan_id":0}})",
       .hasSub = true,
       .status = {"اشتراک تست فعال است", "برای اتصال آمادهاید."},
       .cacheWritten = true},
      {.name = "exhausted plan",
       .answer = R"({"ok":true,"subscription":{"source":"paid"},"quota":{"exceeded":true}})",
       .hadSub = true,
       .status = {"حجم اشتراک تمام شده", "برای تمدید، دکمه خرید / تمدید اشتراک را بزنید."},
       .cacheWritten = true},
      {.name = "no subscription",
       .answer = R"({"ok":false,"error":"no_active_subscription"})",
       .hadSub = true,
       .status = {"اشتراک فعال ندارید", "برای فعالسازی، خرید اشتراک یا تست را انتخاب کنید."},
       .cacheWritten = true},
      {.name = "quota refused",
       .answer =
           R"({"ok":false,"error":"quota_exceeded","quota":{"exceeded":true,"used_bytes":100}})",
       .hadSub = true,
       .status = {"حجم اشتراک تمام شده", "برای تمدید، دکمه خرید / تمدید اشتراک را بزنید."},
       .subEnd = "2031-01-01",
       .cacheWritten = true},
      {.name = "blocked",
       .answer = R"({"ok":false,"error":"blocked"})",
       .hadSub = true,
       .hasSub = true,
       .status = {"حساب مسدود است", "برای بررسی وضعیت حساب با پشتیبانی تماس بگیرید."},
       .subEnd = "2031-01-01"},
      {.name = "rate limited, with a subscription",
       .answer = R"({"ok":false,"error":"rate_limited"})",
       .hadSub = true,
       .hasSub = true,
       .offline = true,
       .status = {"اشتراک فعال است",
                  "اطلاعات آنلاین موقتاً در دسترس نیست؛ آخرین اطلاعات ذخیرهشده نمایش داده میشود."},
       .subEnd = "2031-01-01"},
      {.name = "server unavailable, without",
       .answer = R"({"ok":false,"error":"server_unavailable"})",
       .offline = true,
       .status = {"ارتباط با پنل برقرار نشد", "اینترنت یا سرور را بررسی کنید و دوباره تلاش کنید."}},
      {.name = "no code",
       .answer = R"({"ok":"yes"})",
       .offline = true,
       .status = {"ارتباط با پنل برقرار نشد", "اینترنت یا سرور را بررسی کنید و دوباره تلاش کنید."}},
      {.name = "wrongly typed member",
       .answer = R"({"ok":true,"quota":[1]})",
       .hadSub = true,
       .hasSub = true,
       .offline = true,
       .status = {"اشتراک فعال است",
                  "اطلاعات آنلاین موقتاً در دسترس نیست؛ آخرین اطلاعات ذخیرهشده نمایش داده میشود."},
       .subEnd = "2031-01-01"},
      {.name = "unreachable",
       .offline = true,
       .status = {"ارتباط با پنل برقرار نشد", "اینترنت یا سرور را بررسی کنید و دوباره تلاش کنید."}},
      {.name = "unreachable while connected",
       .connected = true,
       .hadSub = true,
       .hasSub = true,
       .offline = true,
       .subEnd = "2031-01-01"},
      // While connected the account changes; the connection's pair stays.
      {.name = "active while connected",
       .answer = R"({"ok":true,"subscription":{"source":"paid","end_at":"2031-05-05"}})",
       .connected = true,
       .hadSub = true,
       .hasSub = true,
       .subEnd = "2031-05-05",
       .cacheWritten = true},
      {.name = "exhausted plan while connected",
       .answer = R"({"ok":true,"subscription":{"source":"paid"},"quota":{"exceeded":true}})",
       .connected = true,
       .hadSub = true,
       .cacheWritten = true},
      {.name = "no subscription while connected",
       .answer = R"({"ok":false,"error":"no_active_subscription"})",
       .connected = true,
       .hadSub = true,
       .cacheWritten = true},
      {.name = "blocked while connected",
       .answer = R"({"ok":false,"error":"blocked"})",
       .connected = true,
       .hadSub = true,
       .hasSub = true,
       .subEnd = "2031-01-01"},
      {.name = "rate limited while connected",
       .answer = R"({"ok":false,"error":"rate_limited"})",
       .connected = true,
       .hadSub = true,
       .hasSub = true,
       .subEnd = "2031-01-01"},
  };
  for (const Case& c : cases) {
    state->update([&](HomePageState& s) {
      models.subscription.hasSub = false;
      models.subscription.subSource.clear();
      models.subscription.subPlanId.clear();
      models.subscription.subEnd = QStringLiteral("-");
      setOffline(s, false);
      setConnected(models, s, c.connected);
      showStatus(s, QStringLiteral("متصل"), QStringLiteral("اتصال برقرار است."));
    });
    if (c.hadSub) giveSubscription();
    runTask(store->remove(keys::kCachedSubEnd));
    if (c.answer) {
      answer(Json::parse(c.answer));
    } else {
      unreachable();
    }
    finish(subscription.validate(true));
    EXPECT_EQ(state->subscription().hasSub, c.hasSub) << c.name;
    EXPECT_EQ(state->offline(), c.offline) << c.name;
    if (c.status.first) {
      EXPECT_EQ(status(), std::make_pair(QString::fromUtf8(c.status.first),
                                         QString::fromUtf8(c.status.second)))
          << c.name;
    } else {
      EXPECT_EQ(status(),
                std::make_pair(QStringLiteral("متصل"), QStringLiteral("اتصال برقرار است.")))
          << c.name;
    }
    EXPECT_EQ(state->subscription().subEnd, QString::fromUtf8(c.subEnd)) << c.name;
    EXPECT_EQ(store->getString(keys::kCachedSubEnd).has_value(), c.cacheWritten) << c.name;
    EXPECT_TRUE(state->signedIn()) << c.name;
  }
}

TEST_F(SubscriptionTest, ASuccessfulCheckTakesEverythingAndCachesIt) {
  models.subscription.trialAllowed = false;
  answer(Json::parse(R"({"ok":true,"trial_allowed":true,
      "app":{"update":{"latest_version":"9.0.0"}},
      "available_servers":[{"server_id":"s1"},{"server_id":"s2"}],
      "subscription":{"source":"gift","plan_id":"7","end_at":"2031-05-05"},
      "quota":{"limit_bytes":1000,"used_bytes":250,"remaining_bytes":750,"percent":25,"exceeded":false}})"));
  QSignalSpy redraws(state.get(), &HomePageState::changed);
  finish(subscription.validate(false));
  ASSERT_EQ(panel.requests.size(), 1u);
  EXPECT_EQ(
      panel.requests[0].body.dump(),
      R"({"token":"token-1","public_key":"public-1","validate_only":true,"selected_server":"auto"})");
  EXPECT_TRUE(state->metadata().updateAvailable);
  EXPECT_EQ(state->serverChoice().servers.size(), 2);
  EXPECT_TRUE(state->subscription().hasSub && state->subscription().trialAllowed);
  EXPECT_FALSE(state->isTrial());  // a gifted paid plan
  EXPECT_EQ(state->metadata().purchaseLink,
            QStringLiteral("https://site.example/tarvolo/app-buy?token=token-1"));
  EXPECT_GE(redraws.size(), 2);  // the change, then the final redraw

  auto reopened = openTestStore(dir);
  EXPECT_EQ(reopened->getBool(keys::kCachedHasSub), true);
  EXPECT_EQ(reopened->getBool(keys::kCachedTrialAllowed), true);
  EXPECT_EQ(reopened->getString(keys::kCachedSubEnd), QStringLiteral("2031-05-05"));
  EXPECT_EQ(reopened->getString(keys::kCachedSubSource), QStringLiteral("gift"));
  EXPECT_EQ(reopened->getString(keys::kCachedSubPlanId), QStringLiteral("7"));
  EXPECT_EQ(reopened->getInt(keys::kCachedQuotaLimitBytes), 1000);
  EXPECT_EQ(reopened->getInt(keys::kCachedQuotaUsedBytes), 250);
  EXPECT_EQ(reopened->getInt(keys::kCachedQuotaRemainingBytes), 750);
  EXPECT_EQ(reopened->getDouble(keys::kCachedQuotaPercent), 25.0);
  EXPECT_EQ(reopened->getBool(keys::kCachedQuotaExceeded), false);
}

// The cache holds every field it lists under its own type: what a check
// saved comes back at the next start, and a sign-out leaves none of it.
TEST_F(SubscriptionTest, TheCacheGivesBackEveryFieldAndTheSignOutRemovesIt) {
  SubscriptionModel& fields = models.subscription;
  fields.hasSub = true;
  fields.trialAllowed = true;
  fields.subEnd = QStringLiteral("2031-01-01");
  fields.subSource = QStringLiteral("gift");
  fields.subPlanId = QStringLiteral("9");
  fields.quotaLimitBytes = 5'000'000'000;
  fields.quotaUsedBytes = 7;
  fields.quotaRemainingBytes = 4'999'999'993;
  fields.quotaPercent = 0.25;
  fields.quotaExceeded = true;
  finish(subscription.saveSubscriptionCache());
  const SubscriptionModel saved = fields;
  fields = SubscriptionModel{};
  subscription.loadSubscriptionCache(*store);
  EXPECT_EQ(fields.hasSub, saved.hasSub);
  EXPECT_EQ(fields.trialAllowed, saved.trialAllowed);
  EXPECT_EQ(fields.subEnd, saved.subEnd);
  EXPECT_EQ(fields.subSource, saved.subSource);
  EXPECT_EQ(fields.subPlanId, saved.subPlanId);
  EXPECT_EQ(fields.quotaLimitBytes, saved.quotaLimitBytes);
  EXPECT_EQ(fields.quotaUsedBytes, saved.quotaUsedBytes);
  EXPECT_EQ(fields.quotaRemainingBytes, saved.quotaRemainingBytes);
  EXPECT_EQ(fields.quotaPercent, saved.quotaPercent);
  EXPECT_EQ(fields.quotaExceeded, saved.quotaExceeded);

  finish(signOut.logoutLocalOnly());
  for (const QString& key : keys::subscriptionCacheKeys<SubscriptionModel>()) {
    EXPECT_FALSE(store->getString(key) || store->getBool(key) || store->getInt(key) ||
                 store->getDouble(key))
        << key.toStdString();
  }
}

TEST_F(SubscriptionTest, WhileAConnectRunsTheCheckLeavesItsPair) {
  state->update([&](HomePageState& s) {
    setBusy(models, true);
    models.connection.enter(ConnectionModel::Phase::Connecting, s.statusLine());
    showStatus(s, QStringLiteral("در حال اتصال"), s.statusText());
  });
  answer(Json::parse(R"({"ok":true,"subscription":{"source":"paid"}})"));
  finish(subscription.validate(true));
  EXPECT_TRUE(state->subscription().hasSub);
  EXPECT_EQ(state->statusTitle(), QStringLiteral("در حال اتصال"));

  // A busy of another kind (a trial's activation) is no connection.
  setBusy(models, false);
  models.subscription.trialStarting = true;
  setConnected(models, *state, false);
  ASSERT_TRUE(state->busy());
  finish(subscription.validate(true));
  EXPECT_EQ(state->statusTitle(), QStringLiteral("اشتراک فعال است"));
}

TEST_F(SubscriptionTest, AnEndedSessionSignsOutAndSaysSo) {
  giveSubscription();
  runTask(store->setString(keys::kToken, QStringLiteral("token-1")));
  runTask(store->setBool(keys::kCachedHasSub, true));
  answer(Json::parse(R"({"ok":false,"error":"unauthorized"})"));
  finish(subscription.validate(true));
  EXPECT_FALSE(state->signedIn());
  EXPECT_FALSE(state->subscription().hasSub);
  EXPECT_EQ(status(), std::make_pair(QStringLiteral("نشست منقضی شده"),
                                     QStringLiteral("برای امنیت، دوباره وارد حساب شوید.")));
  EXPECT_FALSE(store->getString(keys::kToken).has_value());
  EXPECT_FALSE(store->getBool(keys::kCachedHasSub).has_value());
}

TEST_F(SubscriptionTest, SignedOutTheCheckSendsNothing) {
  // Neither a request nor a key pair: the check ends before it touches the tunnel.
  session.setToken({});
  finish(subscription.validate(false));
  EXPECT_TRUE(panel.requests.empty());
  EXPECT_TRUE(tunnel.calls.isEmpty());
}

TEST_F(SubscriptionTest, ATrialIsActivatedWaitedForThenChecked) {
  models.subscription.trialAllowed = true;
  models.subscription.subEnd = QStringLiteral("2020-01-01");
  QStringList snacks;
  QObject::connect(state.get(), &HomePageState::snackRequested,
                   [&](const QString& t) { snacks << t; });
  panel.script = [](const ScriptedPanel::Request& request) -> Json {
    if (request.path == QLatin1String("/api/app-activate-trial"))
      return Json::parse(R"({"ok":true})");
    return Json::parse(R"({"ok":true,"subscription":{"source":"trial","end_at":"2030-02-02"},
                           "available_servers":[{"server_id":"s1"},{"server_id":"s2"},{"server_id":"s3"}]})");
  };
  auto probe = startTask(subscription.activateTrial());
  EXPECT_TRUE(state->busy());
  EXPECT_TRUE(state->subscription().hasSub && state->subscription().trialJustActivated &&
              !state->subscription().trialAllowed);
  EXPECT_EQ(state->subscription().subSource,
            QStringLiteral("gift"));  // no subscription object: a gift
  EXPECT_EQ(state->subscription().subEnd, QStringLiteral("2020-01-01"));  // and the old end
  EXPECT_EQ(status(), std::make_pair(QStringLiteral("اشتراک تست فعال شد"),
                                     QStringLiteral("چند ثانیه برای آمادهسازی اتصال صبر کنید.")));
  EXPECT_EQ(snacks, QStringList({"اشتراک تست فعال شد."}));
  ASSERT_EQ(panel.requests.size(), 1u);
  EXPECT_EQ(panel.requests[0].body.dump(), R"({"token":"token-1"})");
  EXPECT_EQ(panel.requests[0].bearer, QStringLiteral("token-1"));
  EXPECT_EQ(openTestStore(dir)->getString(keys::kCachedSubSource), QStringLiteral("gift"));

  clock.advance(6999ms);
  EXPECT_EQ(panel.requests.size(), 1u);
  clock.advance(1ms);
  ASSERT_TRUE(probe->done);
  // The check, then the server refresh, whose first answer brings enough.
  ASSERT_EQ(panel.requests.size(), 3u);
  EXPECT_EQ(panel.requests[1].path, QStringLiteral("/api/wireguard-config"));
  EXPECT_EQ(panel.requests[2].path, QStringLiteral("/api/wireguard-config"));
  clock.advance(5000ms);
  EXPECT_EQ(panel.requests.size(), 3u);
  EXPECT_FALSE(state->busy());
  EXPECT_EQ(state->subscription().subEnd, QStringLiteral("2030-02-02"));
  EXPECT_EQ(status().first, QStringLiteral("اشتراک تست فعال است"));
  EXPECT_TRUE(browser.opened.isEmpty());
}

TEST_F(SubscriptionTest, ARefusedTrialShowsWhyAndAFailedOneOpensThePurchasePage) {
  QStringList snacks;
  QObject::connect(state.get(), &HomePageState::snackRequested,
                   [&](const QString& t) { snacks << t; });
  panel.script = [](const ScriptedPanel::Request& request) -> Json {
    if (request.path == QLatin1String("/api/app-activate-trial")) {
      return Json::parse(R"({"ok":false,"message":"تست قبلاً استفاده شده است."})");
    }
    return Json::parse(R"({"ok":false,"error":"no_active_subscription"})");
  };
  finish(subscription.activateTrial());
  EXPECT_EQ(snacks, QStringList({"تست قبلاً استفاده شده است."}));
  EXPECT_EQ(status().first, QStringLiteral("اشتراک فعال ندارید"));
  EXPECT_FALSE(state->busy() || state->subscription().trialJustActivated);
  EXPECT_TRUE(browser.opened.isEmpty());

  unreachable();
  finish(subscription.activateTrial());
  EXPECT_FALSE(state->busy());
  EXPECT_EQ(browser.opened, QStringList({"https://site.example/tarvolo/app-buy?token=token-1"}));

  session.setToken({});
  snacks.clear();
  finish(subscription.activateTrial());
  EXPECT_EQ(snacks, QStringList({"ابتدا وارد شوید."}));
}

}  // namespace
}  // namespace tarvolo::testing
