// The account's operations against the development panel over real HTTPS on
// loopback, with real WireGuard keys: sign-in by SMS code and PIN, by PIN,
// the PIN reset, the trial and the check, an exhausted plan, a blocked
// account and a session ended on the panel.
#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include "account/account_keys.h"
#include "account/app_metadata.h"
#include "account/local_sign_out.h"
#include "account/server_choices.h"
#include "account/sign_in.h"
#include "account/subscription.h"
#include "account/tunnel_configs.h"
#include "account_situation.h"
#include "dev_panel.h"
#include "failure_text.h"
#include "observations.h"
#include "panel/panel_client.h"
#include "platform/qt/qt_process_runner.h"
#include "scaled_clock.h"
#include "store/store_keys.h"
#include "task_runner.h"
#include "test_store.h"
#include "tunnel/tunnel_service.h"

namespace tarvolo::testing {
namespace {

namespace keys = store_keys;
using Json = PanelClient::Json;

// No tunnel at all, but key pairs from the real WireGuard tools.
class KeysOnlyBackend final : public TunnelBackend {
 public:
  // The runner is declared before the service and so is built first, which the service needs
  // because it is given that runner here.
  explicit KeysOnlyBackend(Clock& clock) : m_processes(clock), m_service(m_processes, clock) {}
  QCoro::Task<void> start(QString, QStringList) override { co_return; }
  QCoro::Task<void> stop() override {
    // Counted although there is no tunnel to stop, so that a test can tell a stop was asked for.
    ++stops;
    co_return;
  }
  QCoro::Task<void> resumeSplitTunnel() override { co_return; }
  // False even after a start, so code that asks the backend finds no tunnel running.
  QCoro::Task<bool> isUp() override { co_return false; }
  QCoro::Task<KeyPair> keypair() override { return m_service.keypair(QStringLiteral("wg")); }
  QCoro::Task<bool> hasRecentHandshake() override { co_return false; }
  QCoro::Task<void> disableBootAutostartIfInstalled(bool) override { co_return; }
  int stops = 0;

 private:
  QtProcessRunner m_processes;
  TunnelService m_service;
};

class NoBrowser final : public UrlLauncher {
 public:
  // Notes the address and reports success, so callers go on as if the page had opened while no
  // browser starts.
  QCoro::Task<bool> open(QUrl url) override {
    opened << url.toString();
    co_return true;
  }
  QStringList opened;
};

class AccountOnPanel : public ::testing::Test {
 protected:
  // Static because it fills the `settings` field while the fixture is still being built; the
  // client and the models further down take their values from that field.
  static Settings panelSettings() {
    Settings settings;
    settings.panelBaseUrl = panel().url;
    settings.siteBaseUrl = QStringLiteral("https://site.example");
    settings.trustedCaFile = panel().ca;
    return settings;
  }
  void SetUp() override {
    // A fatal failure here makes GoogleTest skip the test's body, so no test runs its steps
    // against a panel that is absent; TearDown runs all the same.
    ASSERT_FALSE(panel().url.isEmpty()) << "the development panel did not start";
    state->attach();
    // Messages are kept in order, so a test can look for one, compare the whole list, or print
    // them when a sign-in fails.
    QObject::connect(state.get(), &HomePageState::snackRequested,
                     [this](const QString& t) { snacks << t; });
  }
  // A server refresh a test left waiting ends while its objects exist.
  void TearDown() override { spinFor(400); }
  StoreOpener opener() {
    // Each call hands out another share of the one store the fixture opened. What the account
    // classes write is therefore what the tests read through `store`.
    return [this]() -> QCoro::Task<std::shared_ptr<LocalStore>> {
      std::shared_ptr<LocalStore> shared = store;
      co_return shared;
    };
  }
  // A control of the development panel's test endpoint.
  Json control(const char* path, Json body) {
    // Waits for the panel's answer, so the change is in place on the panel before the test takes
    // its next step.
    return runTask(client.post(QString::fromLatin1(path), std::move(body)));
  }
  Json record(const QString& mobile) {
    // Asked with curl instead of the client under test, so the question itself goes past the code
    // whose requests are being examined.
    return Json::parse(command(QStringLiteral("curl"),
                               {QStringLiteral("-s"), QStringLiteral("--cacert"), panel().ca,
                                panel().url + QStringLiteral("/__test/record?mobile=") + mobile})
                           .output.toStdString());
  }
  QString smsCode(const QString& mobile) {
    const Json answer =
        Json::parse(command(QStringLiteral("curl"),
                            {QStringLiteral("-s"), QStringLiteral("--cacert"), panel().ca,
                             panel().url + QStringLiteral("/__test/sms?mobile=") + mobile})
                        .output.toStdString());
    // An answer without a code gives an empty text and no failure here; the check of the sign-in
    // step in the calling code has to catch it.
    return QString::fromStdString(answer.value("code", std::string()));
  }
  // Signs up `mobile` as a user would: number, SMS code, a new PIN.
  void signUp(const QString& mobile, const QString& pin = QStringLiteral("1234")) {
    state->mobileInput->setText(mobile);
    runTask(signIn.login());
    // A number the panel does not know leads to the SMS code, one that already has a PIN to the
    // Password step. Each sign-up therefore needs a number of its own. A failed assertion leaves
    // this helper but not the test that called it.
    ASSERT_EQ(state->signIn().loginStep, HomePageState::SignInStep::Otp);
    state->codeInput->setText(smsCode(mobile));
    runTask(signIn.login());
    ASSERT_EQ(state->signIn().loginStep, HomePageState::SignInStep::SetPin);
    state->pinInput->setText(pin);
    state->pinConfirmInput->setText(pin);
    runTask(signIn.login());
    ASSERT_TRUE(state->signedIn()) << snacks.join(QLatin1Char('|')).toStdString();
  }
  std::pair<QString, QString> status() const { return {state->statusTitle(), state->statusText()}; }

  QTemporaryDir dir;
  // The product's waits run ten times faster on this clock. Fields are built from top to bottom
  // and many take references to earlier ones, so their order must be kept.
  ScaledClock clock{10};
  QNetworkAccessManager network;
  Settings settings = panelSettings();
  PanelClient client{network, clock, settings};
  // Declared after `dir`, so the fixture lets go of the store before the folder that holds its
  // file is removed.
  std::shared_ptr<LocalStore> store = openTestStore(dir);
  ScreenModels models{settings.siteBaseUrl};
  std::unique_ptr<HomePageState> state = HomePageState::createState(models);
  KeysOnlyBackend backend{clock};
  WgBridge bridge{backend};
  NoBrowser browser;
  AccountSession session{models.signIn};
  // `subscription` is built further down and itself takes `metadata`. The callback breaks that
  // circle by reaching it through `this`, and must not be called before the fixture is complete.
  AppMetadata metadata{
      *state, models.metadata, session, client, browser, settings.siteBaseUrl, [this] {
        subscription.allowTrial();
      }};
  // The same circle again: `subscription` takes `signOut`, which clears it through a callback. The
  // two empty callbacks leave those steps of the sign-out without effect here.
  LocalSignOut signOut{
      {session, bridge, clock, opener(), [] {}, [] {}, [this] { subscription.clear(); }}};
  AccountKeys keys{{*state, bridge, opener()}};
  ServerChoices servers{{*state, models.serverChoice, session, client, keys, clock, opener()}};
  TunnelConfigs configs{{*state, session, client, keys, servers, bridge, signOut, opener()}};
  Subscription subscription{{*state, models.subscription, session, client, keys, servers, signOut,
                             metadata, clock, settings.siteBaseUrl, opener()}};
  SignIn signIn{{*state, models.signIn, session, client, keys, signOut, subscription, servers,
                 metadata, settings.siteBaseUrl, opener(),
                 []() -> QCoro::Task<void> { co_return; }}};
  QStringList snacks;
};

TEST_F(AccountOnPanel, FirstSignInTrialCheckAndConfigurations) {
  const QString mobile = QStringLiteral("09131000001");
  signUp(mobile);
  EXPECT_EQ(status(),
            std::make_pair(QStringLiteral("اشتراک فعال ندارید"),
                           QStringLiteral("برای فعالسازی، خرید اشتراک یا تست را انتخاب کنید.")));
  EXPECT_TRUE(state->subscription().trialAllowed);
  EXPECT_FALSE(state->subscription().hasSub);

  runTask(subscription.activateTrial());
  // The busy flag must be released by the time the task ends, or the screen would stay locked
  // after a successful trial.
  EXPECT_FALSE(state->busy());
  EXPECT_TRUE(state->subscription().hasSub && state->isTrial());
  EXPECT_EQ(status(), std::make_pair(QStringLiteral("اشتراک تست فعال است"),
                                     QStringLiteral("برای اتصال آمادهاید.")));
  // 1024 * 1024 * 1024 is 1,073,741,824 bytes, one GiB; the LL suffix makes the product 64 bits
  // wide.
  EXPECT_EQ(state->subscription().quotaLimitBytes, 1024LL * 1024 * 1024);
  EXPECT_TRUE(snacks.contains(QStringLiteral("اشتراک تست فعال شد.")));
  // The server list may arrive after the activation's task has ended, hence the wait. The
  // comparison that follows reports the actual count if the list did not fill.
  spinUntil([&] { return state->serverChoice().servers.size() == 3; });
  EXPECT_EQ(state->serverChoice().servers.size(), 3);

  // Set straight in the model, without the server choice's own code. The fetch must pick it up and
  // return the one chosen configuration, though three servers are known.
  models.serverChoice.selectedServer = QStringLiteral("s2");
  const QList<ServerTunnelConfig> got = runTask(configs.fetchConfigs());
  ASSERT_EQ(got.size(), 1);
  EXPECT_EQ(got[0].serverName, QStringLiteral("Server 2"));
  const QString privateKey = store->getString(keys::kWgPrivateKey).value_or(QString());
  // Must hold before the searches for this key: an empty text is contained in any text, so the
  // check of the configuration would pass without proof.
  ASSERT_FALSE(privateKey.isEmpty());
  EXPECT_TRUE(got[0].config.contains(QStringLiteral("PrivateKey = ") + privateKey));
  EXPECT_EQ(bridge.bypassRules(), QStringList({".ir"}));

  // What reached the panel: the public key the client holds, never the
  // private one, and the members of each request.
  const Json seen = record(mobile);
  EXPECT_EQ(QString::fromStdString(seen["public_key"].get<std::string>()),
            store->getString(keys::kWgPublicKey).value_or(QString()));
  // The whole record is searched as text, so the private key would be found in whichever member or
  // request it had been sent.
  EXPECT_FALSE(QString::fromStdString(seen.dump()).contains(privateKey));
  QStringList members;
  // Each request becomes one line such as `/api/app-auth-start ["mobile"]`. The lines are compared
  // as text, so an added, missing or reordered member name makes the check fail.
  for (const Json& request : seen["requests"]) {
    members << QString::fromStdString(request["path"].get<std::string>() + " " +
                                      request["members"].dump());
  }
  EXPECT_TRUE(members.contains(QStringLiteral(R"(/api/app-auth-start ["mobile"])")));
  EXPECT_TRUE(members.contains(
      QStringLiteral(R"(/api/app-set-pin ["setup_token","pin","pin_confirm","device_name"])")));
  EXPECT_TRUE(members.contains(QStringLiteral(R"(/api/app-activate-trial ["token"])")));
  EXPECT_TRUE(members.contains(QStringLiteral(
      R"(/api/wireguard-config ["token","public_key","selected_server","ui_mode"])")));
}

TEST_F(AccountOnPanel, LaterSignInByPinInPersianDigitsAndThePinResetBySms) {
  const QString mobile = QStringLiteral("09131000002");
  signUp(mobile, QStringLiteral("1111"));
  runTask(subscription.validate(true));
  const QString firstPublic = store->getString(keys::kWgPublicKey).value_or(QString());
  ASSERT_FALSE(firstPublic.isEmpty());
  runTask(signIn.logout());
  EXPECT_FALSE(state->signedIn());

  state->mobileInput->setText(QString::fromUtf16(u"۰۹۱۳۱۰۰۰۰۰۲"));  // typed in Persian digits
  // Reaching the Password step shows that the number was matched with the account signed up in
  // ASCII digits; an unknown number would have led to the SMS code.
  runTask(signIn.login());
  ASSERT_EQ(state->signIn().loginStep, HomePageState::SignInStep::Password);
  state->passwordInput->setText(QStringLiteral("1111"));
  runTask(signIn.login());
  ASSERT_TRUE(state->signedIn()) << snacks.join(QLatin1Char('|')).toStdString();

  // A forgotten PIN: a new one by SMS code, then the new PIN works.
  runTask(signIn.logout());
  state->mobileInput->setText(mobile);
  runTask(signIn.login());
  // The login before this has brought the number to the Password step; `true` turns that into a
  // reset, which goes back through the SMS code to a new PIN.
  runTask(signIn.startAuth(true));
  ASSERT_EQ(state->signIn().loginStep, HomePageState::SignInStep::Otp);
  EXPECT_TRUE(state->signIn().isReset);
  state->codeInput->setText(smsCode(mobile));
  runTask(signIn.login());
  ASSERT_EQ(state->signIn().loginStep, HomePageState::SignInStep::SetPin);
  state->pinInput->setText(QStringLiteral("2222"));
  state->pinConfirmInput->setText(QStringLiteral("2222"));
  runTask(signIn.login());
  ASSERT_TRUE(state->signedIn());
  runTask(signIn.logout());
  state->mobileInput->setText(mobile);
  runTask(signIn.login());
  state->passwordInput->setText(QStringLiteral("1111"));
  runTask(signIn.login());
  EXPECT_FALSE(state->signedIn());
  EXPECT_TRUE(snacks.contains(QStringLiteral("شماره یا رمز عبور اشتباه است.")));
  // The refused PIN leaves the flow at the Password step, so the second try sets the PIN alone and
  // does not enter the number again.
  state->passwordInput->setText(QStringLiteral("2222"));
  runTask(signIn.login());
  EXPECT_TRUE(state->signedIn());
}

TEST_F(AccountOnPanel, TheSameAccountKeepsItsKeyPairAndAnotherGetsItsOwn) {
  signUp(QStringLiteral("09131000003"));
  runTask(subscription.validate(true));
  const QString first = store->getString(keys::kWgPublicKey).value_or(QString());
  // Signing in again to the same account on this machine keeps the pair.
  runTask(signIn.handleLogin(
      panel_replies::login(Json::parse(R"({"ok":true,"token":"t","user":{"id":"same"}})"))));
  runTask(signIn.handleLogin(
      panel_replies::login(Json::parse(R"({"ok":true,"token":"t","user":{"id":"same"}})"))));
  // Read after the replies for the user "same", because the first of them changes the account and
  // may bring a new pair. The next reply for that user must leave this one as it is.
  const QString kept = store->getString(keys::kWgPublicKey).value_or(QString());
  runTask(signIn.handleLogin(
      panel_replies::login(Json::parse(R"({"ok":true,"token":"t","user":{"id":"same"}})"))));
  EXPECT_EQ(store->getString(keys::kWgPublicKey).value_or(QString()), kept);

  // No logout comes before this sign-up, so the change of account itself has to bring the new key
  // pair.
  signUp(QStringLiteral("09131000004"));
  runTask(subscription.validate(true));
  const QString other = store->getString(keys::kWgPublicKey).value_or(QString());
  // An empty key would also differ from the two earlier ones, so the comparisons below prove
  // something only together with this check.
  EXPECT_FALSE(other.isEmpty());
  EXPECT_NE(other, kept);
  EXPECT_NE(other, first);
}

TEST_F(AccountOnPanel, ExhaustedBlockedAndEndedSessions) {
  const QString mobile = QStringLiteral("09131000005");
  signUp(mobile);

  // Changes the plan on the panel alone; the client learns of it from the check that follows.
  control("/__test/account", Json{{"mobile", mobile.toStdString()}, {"plan", "exhausted"}});
  runTask(subscription.validate(true));
  EXPECT_FALSE(state->subscription().hasSub);
  EXPECT_TRUE(state->subscription().quotaExceeded);
  EXPECT_EQ(status(),
            std::make_pair(QStringLiteral("حجم اشتراک تمام شده"),
                           QStringLiteral("برای تمدید، دکمه خرید / تمدید اشتراک را بزنید.")));
  // With the quota used up the fetch must fail with a text for the user, not return an empty list.
  EXPECT_EQ(failureOf([&] { runTask(configs.fetchConfigs()); }),
            QStringLiteral("حجم اشتراک تمام شده است."));

  control("/__test/account", Json{{"mobile", mobile.toStdString()}, {"plan", "blocked"}});
  runTask(subscription.validate(true));
  EXPECT_EQ(status(),
            std::make_pair(QStringLiteral("حساب مسدود است"),
                           QStringLiteral("برای بررسی وضعیت حساب با پشتیبانی تماس بگیرید.")));
  // Emptied so that the comparison below covers what the refused trial says and nothing from the
  // sign-up.
  snacks.clear();
  runTask(subscription.activateTrial());
  EXPECT_EQ(snacks, QStringList({"حساب شما مسدود شده است."}));
  EXPECT_FALSE(state->subscription().hasSub);

  control("/__test/end-sessions", Json::object());
  runTask(subscription.validate(true));
  EXPECT_FALSE(state->signedIn());
  EXPECT_EQ(status(), std::make_pair(QStringLiteral("نشست منقضی شده"),
                                     QStringLiteral("برای امنیت، دوباره وارد حساب شوید.")));
  // Tests for absence, not for an empty text: the token and the private key must be gone from the
  // store once the panel has ended the session.
  EXPECT_FALSE(store->getString(keys::kToken).has_value());
  EXPECT_FALSE(store->getString(keys::kWgPrivateKey).has_value());
  EXPECT_GE(backend.stops, 2);  // the hard stop ran before the account was dropped
}

}  // namespace
}  // namespace tarvolo::testing
