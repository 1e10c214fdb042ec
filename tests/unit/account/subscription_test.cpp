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
  auto state = HomePageState::createState(QStringLiteral("https://site.example"));
  Subscription::applyQuota(*state, {true, 1073741824, 5, 0, 12.5, false});
  EXPECT_EQ(state->subscription().quotaLimitBytes, 1073741824);
  EXPECT_EQ(state->subscription().quotaUsedBytes, 5);
  EXPECT_EQ(state->subscription().quotaRemainingBytes, 0);
  EXPECT_EQ(state->subscription().quotaPercent, 12.5);
  EXPECT_FALSE(state->subscription().quotaExceeded);
  Subscription::applyQuota(*state, {true, 0, 0, 9, 0, true});
  EXPECT_TRUE(state->subscription().quotaExceeded);
  EXPECT_EQ(state->subscription().quotaRemainingBytes, 9);
  Subscription::applyQuota(*state, {});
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
    subscriptionOf(*state).hasSub = true;
    subscriptionOf(*state).subSource = QStringLiteral("paid");
    subscriptionOf(*state).subPlanId = QStringLiteral("7");
    subscriptionOf(*state).subEnd = QStringLiteral("2031-01-01");
    subscriptionOf(*state).quotaLimitBytes = 100;
  }
};

TEST_F(SubscriptionTest, EveryOutcomeOfTheCheck) {
  struct Case {
    const char* name;
    const char* answer;  // nullptr: the request fails
    bool connected;
    bool hadSub;
    // expected afterwards
    bool hasSub;
    bool offline;
    std::pair<const char*, const char*> status;  // {nullptr, nullptr}: unchanged
    const char* subEnd;
    bool cacheWritten;
  };
  const Case cases[] = {
      {"active",
       R"({"ok":true,"subscription":{"source":"paid","plan_id":3,"end_at":"2031-05-05"},
                    "quota":{"limit_bytes":10,"used_bytes":2}})",
       false,
       false,
       true,
       false,
       {"اشتراک فعال است", "برای اتصال آمادهاید."},
       "2031-05-05",
       true},
      {"trial",
       R"({"ok":true,"subscription":{"type":"gift","plan_id":0}})",
       false,
       false,
       true,
       false,
       {"اشتراک تست فعال است", "برای اتصال آمادهاید."},
       "-",
       true},
      {"exhausted plan",
       R"({"ok":true,"subscription":{"source":"paid"},"quota":{"exceeded":true}})",
       false,
       true,
       false,
       false,
       {"حجم اشتراک تمام شده", "برای تمدید، دکمه خرید / تمدید اشتراک را بزنید."},
       "-",
       true},
      {"no subscription",
       R"({"ok":false,"error":"no_active_subscription"})",
       false,
       true,
       false,
       false,
       {"اشتراک فعال ندارید", "برای فعالسازی، خرید اشتراک یا تست را انتخاب کنید."},
       "-",
       true},
      {"quota refused",
       R"({"ok":false,"error":"quota_exceeded","quota":{"exceeded":true,"used_bytes":100}})",
       false,
       true,
       false,
       false,
       {"حجم اشتراک تمام شده", "برای تمدید، دکمه خرید / تمدید اشتراک را بزنید."},
       "2031-01-01",
       true},
      {"blocked",
       R"({"ok":false,"error":"blocked"})",
       false,
       true,
       true,
       false,
       {"حساب مسدود است", "برای بررسی وضعیت حساب با پشتیبانی تماس بگیرید."},
       "2031-01-01",
       false},
      {"rate limited, with a subscription",
       R"({"ok":false,"error":"rate_limited"})",
       false,
       true,
       true,
       true,
       {"اشتراک فعال است",
        "اطلاعات آنلاین موقتاً در دسترس نیست؛ آخرین اطلاعات ذخیرهشده نمایش داده میشود."},
       "2031-01-01",
       false},
      {"server unavailable, without",
       R"({"ok":false,"error":"server_unavailable"})",
       false,
       false,
       false,
       true,
       {"ارتباط با پنل برقرار نشد", "اینترنت یا سرور را بررسی کنید و دوباره تلاش کنید."},
       "-",
       false},
      {"no code",
       R"({"ok":"yes"})",
       false,
       false,
       false,
       true,
       {"ارتباط با پنل برقرار نشد", "اینترنت یا سرور را بررسی کنید و دوباره تلاش کنید."},
       "-",
       false},
      {"wrongly typed member",
       R"({"ok":true,"quota":[1]})",
       false,
       true,
       true,
       true,
       {"اشتراک فعال است",
        "اطلاعات آنلاین موقتاً در دسترس نیست؛ آخرین اطلاعات ذخیرهشده نمایش داده میشود."},
       "2031-01-01",
       false},
      {"unreachable",
       nullptr,
       false,
       false,
       false,
       true,
       {"ارتباط با پنل برقرار نشد", "اینترنت یا سرور را بررسی کنید و دوباره تلاش کنید."},
       "-",
       false},
      {"unreachable while connected",
       nullptr,
       true,
       true,
       true,
       true,
       {nullptr, nullptr},
       "2031-01-01",
       false},
      // While connected the account changes; the connection's pair stays.
      {"active while connected",
       R"({"ok":true,"subscription":{"source":"paid","end_at":"2031-05-05"}})",
       true,
       true,
       true,
       false,
       {nullptr, nullptr},
       "2031-05-05",
       true},
      {"exhausted plan while connected",
       R"({"ok":true,"subscription":{"source":"paid"},"quota":{"exceeded":true}})",
       true,
       true,
       false,
       false,
       {nullptr, nullptr},
       "-",
       true},
      {"no subscription while connected",
       R"({"ok":false,"error":"no_active_subscription"})",
       true,
       true,
       false,
       false,
       {nullptr, nullptr},
       "-",
       true},
      {"blocked while connected",
       R"({"ok":false,"error":"blocked"})",
       true,
       true,
       true,
       false,
       {nullptr, nullptr},
       "2031-01-01",
       false},
      {"rate limited while connected",
       R"({"ok":false,"error":"rate_limited"})",
       true,
       true,
       true,
       false,
       {nullptr, nullptr},
       "2031-01-01",
       false},
  };
  for (const Case& c : cases) {
    state->update([&](HomePageState& s) {
      subscriptionOf(s).hasSub = false;
      subscriptionOf(s).subSource.clear();
      subscriptionOf(s).subPlanId.clear();
      subscriptionOf(s).subEnd = QStringLiteral("-");
      setOffline(s, false);
      setConnected(s, c.connected);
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
  subscriptionOf(*state).trialAllowed = false;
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

TEST_F(SubscriptionTest, WhileAConnectRunsTheCheckLeavesItsPair) {
  state->update([](HomePageState& s) {
    setBusy(s, true);
    ConnectionModelWriter(s).enter(ConnectionModel::Phase::Connecting);
    showStatus(s, QStringLiteral("در حال اتصال"), s.statusText());
  });
  answer(Json::parse(R"({"ok":true,"subscription":{"source":"paid"}})"));
  finish(subscription.validate(true));
  EXPECT_TRUE(state->subscription().hasSub);
  EXPECT_EQ(state->statusTitle(), QStringLiteral("در حال اتصال"));

  // A busy of another kind (a trial's activation) is no connection.
  setBusy(*state, false);
  subscriptionOf(*state).trialStarting = true;
  setConnected(*state, false);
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
  session.setToken({});
  finish(subscription.validate(false));
  EXPECT_TRUE(panel.requests.empty());
  EXPECT_TRUE(tunnel.calls.isEmpty());
}

TEST_F(SubscriptionTest, ATrialIsActivatedWaitedForThenChecked) {
  subscriptionOf(*state).trialAllowed = true;
  subscriptionOf(*state).subEnd = QStringLiteral("2020-01-01");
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
