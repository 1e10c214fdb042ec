#include "account/sign_in.h"

#include <gtest/gtest.h>

#include "account/ascii_digits.h"
#include "account_fixture.h"
#include "account_situation.h"
#include "store/store_keys.h"

namespace tarvolo::testing {
namespace {

using namespace std::chrono_literals;
namespace keys = store_keys;
using Json = nlohmann::ordered_json;
using Step = HomePageState::SignInStep;

class SignInTest : public AccountFixture {
 protected:
  SignInTest() {
    session.setToken({});  // signed out
    QObject::connect(state.get(), &HomePageState::snackRequested,
                     [this](const QString& t) { snacks << t; });
    tunnel.pairs = {{QStringLiteral("private-1"), QStringLiteral("public-1")},
                    {QStringLiteral("private-2"), QStringLiteral("public-2")}};
  }
  // Answers by path; a path without an answer is a transport failure.
  void answers(std::map<QString, Json> byPath) {
    panel.script = [byPath](const ScriptedPanel::Request& request) -> Json {
      const auto found = byPath.find(request.path);
      if (found == byPath.end()) throw Failure(QStringLiteral("connection refused"));
      return found->second;
    };
  }
  std::pair<QString, QString> status() const { return {state->statusTitle(), state->statusText()}; }
  QStringList paths() const {
    QStringList list;
    for (const auto& request : panel.requests) list << request.path;
    return list;
  }
  static Json signedInReply(const char* extra = "") {
    return Json::parse(QStringLiteral(R"({"ok":true,"token":"tok-9","user":{"id":42},%1
        "has_active_subscription":true,"subscription":{"source":"trial"}})")
                           .arg(QString::fromUtf8(extra))
                           .toStdString());
  }

  QStringList snacks;
};

TEST(AsciiDigits, PersianAndArabicIndicDigitsBecomeAscii) {
  EXPECT_EQ(asciiDigits(QString::fromUtf16(u"۰۹۱۲۳۴۵۶۷۸۹")), QStringLiteral("09123456789"));
  EXPECT_EQ(asciiDigits(QString::fromUtf16(u"٠٩١٢ab٣")), QStringLiteral("0912ab3"));
  EXPECT_EQ(asciiDigits(QStringLiteral("x-1")), QStringLiteral("x-1"));
}

TEST_F(SignInTest, TheNumberRule) {
  struct Case {
    const char16_t* typed;
    bool valid;
  };
  // The accepted spellings all come down to 09121234567 once spaces are trimmed and Persian or
  // Arabic-Indic digits are converted. Ten or twelve digits, a +98 prefix, a letter and an empty
  // field are refused before a request is made.
  const Case cases[] = {
      {u"09121234567", true},    {u"  09121234567 ", true},
      {u"۰۹۱۲۱۲۳۴۵۶۷", true},    {u"٠٩١٢١٢٣٤٥٦٧", true},
      {u"0912123456", false},    {u"091212345678", false},
      {u"+989121234567", false}, {u"9121234567", false},
      {u"0912123456a", false},   {u"", false},
  };
  answers({{"/api/app-auth-start", Json::parse(R"({"ok":true})")}});
  for (const Case& c : cases) {
    panel.requests.clear();
    snacks.clear();
    state->mobileInput->setText(QString::fromUtf16(c.typed));
    finish(signIn.login());
    EXPECT_EQ(panel.requests.size(), c.valid ? 1u : 0u)
        << QString::fromUtf16(c.typed).toStdString();
    if (c.valid) {
      EXPECT_EQ(panel.requests[0].body.dump(), R"({"mobile":"09121234567"})");
    } else {
      EXPECT_EQ(snacks, QStringList({"شماره موبایل معتبر نیست."}));
    }
    // An accepted number moves the steps on, and login() in the next row would then act on another
    // step. This returns to Mobile.
    signIn.changeNumber();
  }
}

TEST_F(SignInTest, FirstSignInByCodeAndNewPin) {
  state->mobileInput->setText(QStringLiteral("09121234567"));
  answers(
      {{"/api/app-auth-start", Json::parse(R"({"ok":true,"mode":"otp"})")},
       {"/api/app-auth-verify", Json::parse(R"({"ok":true,"setup_token":"setup-1"})")},
       {"/api/app-set-pin", signedInReply(R"("purchase_url":"/buy",)")},
       {"/api/wireguard-config", Json::parse(R"({"ok":true,"subscription":{"source":"trial"}})")}});
  finish(signIn.login());
  EXPECT_EQ(state->signIn().loginStep, Step::Otp);
  EXPECT_EQ(state->signIn().mobile, QStringLiteral("09121234567"));
  EXPECT_EQ(status(), std::make_pair(QStringLiteral("کد پیامک را وارد کنید"),
                                     QStringLiteral("کد تایید برای شما ارسال شد.")));
  EXPECT_FALSE(state->busy());

  state->codeInput->setText(QString::fromUtf16(u" ۱۲۳۴۵۶ "));
  finish(signIn.login());
  EXPECT_EQ(panel.requests.back().body.dump(),
            R"({"mobile":"09121234567","code":"123456","purpose":"register"})");
  EXPECT_EQ(state->signIn().loginStep, Step::SetPin);
  EXPECT_EQ(session.setupToken(), QStringLiteral("setup-1"));

  state->pinInput->setText(QStringLiteral("1234"));
  state->pinConfirmInput->setText(QString::fromUtf16(u"۱۲۳۴"));
  finish(signIn.login());
  EXPECT_EQ(
      panel.requests[2].body.dump(),
      R"({"setup_token":"setup-1","pin":"1234","pin_confirm":"1234","device_name":"Android Tarvolo"})");
  EXPECT_TRUE(state->signedIn());
  EXPECT_EQ(session.token(), QStringLiteral("tok-9"));
  EXPECT_EQ(state->signIn().loginStep, Step::Mobile);
  EXPECT_TRUE(state->subscription().hasSub && state->isTrial());
  EXPECT_EQ(state->metadata().purchaseLink,
            QStringLiteral("https://site.example/tarvolo/app-buy?token=tok-9"));
  for (TextInput* input :
       {state->passwordInput, state->codeInput, state->pinInput, state->pinConfirmInput}) {
    EXPECT_TRUE(input->text().isEmpty());
  }
  EXPECT_EQ(state->mobileInput->text(), QStringLiteral("09121234567"));
  EXPECT_EQ(store->getString(keys::kToken), QStringLiteral("tok-9"));
  EXPECT_EQ(store->getString(keys::kCurrentAccountKey), QStringLiteral("42"));
  EXPECT_EQ(store->getString(keys::kWgAccountKey), QStringLiteral("42"));
  // Then the silent check and the server refresh (two attempts: no servers came).
  EXPECT_EQ(paths(), QStringList({"/api/app-auth-start", "/api/app-auth-verify", "/api/app-set-pin",
                                  "/api/wireguard-config", "/api/wireguard-config"}));
  clock.advance(1400ms);
  EXPECT_EQ(paths().size(), 6);
  EXPECT_EQ(status().first, QStringLiteral("اشتراک تست فعال است"));
  EXPECT_FALSE(state->busy());
}

TEST_F(SignInTest, LaterSignInByPinKeepsTheSameAccountsKeyPairAndReplacesAnothers) {
  runTask(store->setString(keys::kWgAccountKey, QStringLiteral("42")));
  runTask(store->setString(keys::kWgPrivateKey, QStringLiteral("kept-private")));
  runTask(store->setString(keys::kWgPublicKey, QStringLiteral("kept-public")));
  answers({{"/api/app-auth-start", Json::parse(R"({"ok":true,"mode":"password"})")},
           {"/api/app-login", signedInReply()},
           {"/api/wireguard-config", Json::parse(R"({"ok":true})")}});
  state->mobileInput->setText(QStringLiteral("09121234567"));
  finish(signIn.login());
  EXPECT_EQ(state->signIn().loginStep, Step::Password);
  EXPECT_EQ(status(), std::make_pair(QStringLiteral("رمز عبور را وارد کنید"),
                                     QStringLiteral("برای ورود، رمز ۴ رقمی را بزنید.")));
  state->passwordInput->setText(QStringLiteral(" 4321 "));
  finish(signIn.login());
  EXPECT_EQ(panel.requests[1].body.dump(),
            R"({"mobile":"09121234567","password":"4321","device_name":"Android Tarvolo"})");
  EXPECT_TRUE(state->signedIn());
  EXPECT_EQ(store->getString(keys::kWgPrivateKey), QStringLiteral("kept-private"));
  EXPECT_EQ(panel.requests[2].body["public_key"], "kept-public");

  // Another account: the pair goes, and the check that follows makes its own.
  runTask(signIn.handleLogin(
      panel_replies::login(Json::parse(R"({"ok":true,"token":"tok-10","user":{"id":43}})"))));
  EXPECT_EQ(store->getString(keys::kWgAccountKey), QStringLiteral("43"));
  EXPECT_EQ(store->getString(keys::kWgPrivateKey), QStringLiteral("private-1"));
  EXPECT_EQ(panel.requests.back().body["public_key"], "public-1");
}

TEST_F(SignInTest, APinResetGoesByCodeWithTheResetPurpose) {
  state->update([&](HomePageState&) {
    models.signIn.loginStep = Step::Password;
    models.signIn.mobile = QStringLiteral("09121234567");
  });
  state->mobileInput->setText(QStringLiteral("09350000000"));  // the badge's number counts
  answers({{"/api/app-auth-start", Json::parse(R"({"ok":true})")},
           {"/api/app-auth-verify", Json::parse(R"({"ok":true,"setup_token":"s"})")}});
  finish(signIn.startAuth(true));
  EXPECT_EQ(panel.requests[0].body.dump(), R"({"mobile":"09121234567","purpose":"reset"})");
  EXPECT_EQ(state->signIn().loginStep, Step::Otp);
  EXPECT_TRUE(state->signIn().isReset);
  state->codeInput->setText(QStringLiteral("654321"));
  finish(signIn.login());
  EXPECT_EQ(panel.requests[1].body["purpose"], "reset");

  // The panel may turn a normal start into a reset.
  signIn.changeNumber();
  EXPECT_FALSE(state->signIn().isReset);
  answers({{"/api/app-auth-start", Json::parse(R"({"ok":true,"mode":"sms","purpose":"reset"})")}});
  finish(signIn.login());
  EXPECT_EQ(panel.requests[2].body.dump(), R"({"mobile":"09350000000"})");
  EXPECT_TRUE(state->signIn().isReset);
}

TEST_F(SignInTest, RefusalsFailuresAndBadInputEachSayOneThing) {
  struct Case {
    const char* name;
    Step step;
    std::function<void(HomePageState&)> type;
    const char* path;
    const char* reply;  // nullptr: transport failure; "" : no request expected
    QStringList snacks;
    Step stepAfter;
  };
  auto number = [&](HomePageState& s) { s.mobileInput->setText(QStringLiteral("09121234567")); };
  auto code = [](const char* c) {
    return [c](HomePageState& s) { s.codeInput->setText(QString::fromUtf8(c)); };
  };
  auto pins = [](const char* a, const char* b) {
    return [a, b](HomePageState& s) {
      s.pinInput->setText(QString::fromUtf8(a));
      s.pinConfirmInput->setText(QString::fromUtf8(b));
    };
  };
  const Case cases[] = {
      {"start refused",
       Step::Mobile,
       number,
       "/api/app-auth-start",
       R"({"ok":false,"message":"بعداً"})",
       {"بعداً"},
       Step::Mobile},
      {"start refused bare",
       Step::Mobile,
       number,
       "/api/app-auth-start",
       R"({"ok":false})",
       {"درخواست ناموفق بود."},
       Step::Mobile},
      {"five digits", Step::Otp, code("12345"), "", "", {"کد ۶ رقمی را وارد کنید."}, Step::Otp},
      {"seven digits", Step::Otp, code("1234567"), "", "", {"کد ۶ رقمی را وارد کنید."}, Step::Otp},
      {"wrong code",
       Step::Otp,
       code("123456"),
       "/api/app-auth-verify",
       R"({"ok":false})",
       {"کد تایید نامعتبر است."},
       Step::Otp},
      {"code unreachable",
       Step::Otp,
       code("123456"),
       "/api/app-auth-verify",
       nullptr,
       {"ارتباط با پنل برقرار نشد."},
       Step::Otp},
      {"different pins",
       Step::SetPin,
       pins("1234", "1235"),
       "",
       "",
       {"رمز باید ۴ رقم باشد و تکرار آن یکسان باشد."},
       Step::SetPin},
      {"letter in pin",
       Step::SetPin,
       pins("12a4", "12a4"),
       "",
       "",
       {"رمز باید ۴ رقم باشد و تکرار آن یکسان باشد."},
       Step::SetPin},
      {"pin refused",
       Step::SetPin,
       pins("1234", "1234"),
       "/api/app-set-pin",
       R"({"ok":false})",
       {"ورود ناموفق بود."},
       Step::SetPin},
      {"pin answer mistyped",
       Step::SetPin,
       pins("1234", "1234"),
       "/api/app-set-pin",
       R"({"ok":true,"token":"t","user":"42"})",
       {"ارتباط با پنل برقرار نشد."},
       Step::SetPin},
      {"no pin",
       Step::Password,
       [](HomePageState&) {},
       "",
       "",
       {"رمز عبور را وارد کنید."},
       Step::Password},
      {"pin sign-in unreachable",
       Step::Password,
       [&](HomePageState& s) { s.passwordInput->setText("1111"); },
       "/api/app-login",
       nullptr,
       {"ارتباط با پنل برقرار نشد."},
       Step::Password},
      {"pin sign-in refused",
       Step::Password,
       [&](HomePageState& s) { s.passwordInput->setText("1111"); },
       "/api/app-login",
       R"({"ok":false,"message":"رمز اشتباه است"})",
       {"رمز اشتباه است"},
       Step::Password},
  };
  for (const Case& c : cases) {
    signIn.changeNumber();
    state->update([&](HomePageState&) {
      models.signIn.loginStep = c.step;
      models.signIn.mobile = QStringLiteral("09121234567");
    });
    c.type(*state);
    panel.requests.clear();
    snacks.clear();
    if (c.reply && *c.reply) {
      answers({{QString::fromUtf8(c.path), Json::parse(c.reply)}});
    } else {
      answers({});
    }
    finish(signIn.login());
    EXPECT_EQ(snacks, c.snacks) << c.name;
    EXPECT_EQ(panel.requests.size(), *c.path ? 1u : 0u) << c.name;
    EXPECT_EQ(state->signIn().loginStep, c.stepAfter) << c.name;
    EXPECT_FALSE(state->busy()) << c.name;
    EXPECT_FALSE(state->signedIn()) << c.name;
  }
}

TEST_F(SignInTest, AStartThatCannotReachThePanelSaysSoInTheStatus) {
  state->mobileInput->setText(QStringLiteral("09121234567"));
  answers({});
  finish(signIn.login());
  EXPECT_TRUE(snacks.isEmpty());
  EXPECT_TRUE(state->offline());
  EXPECT_EQ(status(), std::make_pair(QStringLiteral("اینترنت فعال نیست"),
                                     QStringLiteral("ارتباط با پنل برقرار نشد.")));
  EXPECT_EQ(state->signIn().loginStep, Step::Mobile);
}

TEST_F(SignInTest, AnAnswerWithoutATokenEndsTheStepsButNotSignedIn) {
  state->update([&](HomePageState&) { models.signIn.loginStep = Step::Password; });
  state->passwordInput->setText(QStringLiteral("1111"));
  runTask(signIn.handleLogin(panel_replies::login(Json::parse(
      R"({"ok":true,"token":"","trial_allowed":false,"app":{"trial_allowed":true}})"))));
  EXPECT_FALSE(state->signedIn());
  EXPECT_EQ(state->signIn().loginStep, Step::Mobile);
  EXPECT_TRUE(state->passwordInput->text().isEmpty());
  EXPECT_TRUE(state->subscription().trialAllowed);
  EXPECT_EQ(status(),
            std::make_pair(QStringLiteral("اشتراک فعال ندارید"),
                           QStringLiteral("برای فعالسازی، خرید اشتراک یا تست را انتخاب کنید.")));
  EXPECT_FALSE(store->getString(keys::kToken).has_value());
}

TEST_F(SignInTest, AUserWithoutIdIsKnownByTheNumber) {
  models.signIn.mobile = QStringLiteral("09121234567");
  runTask(signIn.handleLogin(
      panel_replies::login(Json::parse(R"({"ok":true,"token":"t","user":{}})"))));
  EXPECT_EQ(store->getString(keys::kCurrentAccountKey), QStringLiteral("09121234567"));
}

TEST_F(SignInTest, SignOutEndsTheConnectionThenTheAccountAndEmptiesTheFields) {
  runTask(signIn.handleLogin(panel_replies::login(signedInReply())));
  runTask(store->setString(keys::kSelectedMode, QStringLiteral("udp")));
  runTask(store->setString(keys::kSelectedServer, QStringLiteral("s2")));
  state->mobileInput->setText(QStringLiteral("09121234567"));
  finish(signIn.logout());
  EXPECT_EQ(disconnects, 1);
  EXPECT_FALSE(state->signedIn());
  EXPECT_EQ(status(), std::make_pair(QStringLiteral("آماده ورود"),
                                     QStringLiteral("شماره موبایل خود را وارد کنید.")));
  EXPECT_TRUE(state->mobileInput->text().isEmpty());
  EXPECT_FALSE(store->getString(keys::kToken).has_value());
  EXPECT_EQ(store->getString(keys::kSelectedMode), QStringLiteral("udp"));
  EXPECT_EQ(store->getString(keys::kSelectedServer), QStringLiteral("s2"));
  EXPECT_TRUE(panel.requests.size() <= 3u);  // nothing for the sign-out itself
}

}  // namespace
}  // namespace tarvolo::testing
