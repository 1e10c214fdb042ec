/*
 * Walks the user through the sign-in. login() picks the handler by the model's loginStep: the
 * mobile number leads to the PIN or to a code, and the code to choosing a new PIN. Both PIN paths
 * meet in handleLogin, which stores the session, applies the reply and sets the step back to
 * Mobile. Each handler checks its input before it sets busy, and clears busy after success,
 * refusal and failure alike.
 */
#include "account/sign_in.h"

#include <QLoggingCategory>
#include <QRegularExpression>

#include "account/ascii_digits.h"
#include "account/metadata_rules.h"
#include "account/sign_in_status.h"
#include "panel/panel_calls.h"
#include "platform/coro/start_detached.h"
#include "platform/failure.h"
#include "state/subscription_status.h"
#include "store/store_keys.h"

namespace tarvolo {
namespace {

Q_LOGGING_CATEGORY(lcSignIn, "tarvolo.signin")

namespace keys = store_keys;
using Step = HomePageState::SignInStep;
namespace texts = sign_in_status;

// Finds the pattern anywhere in the text, so a caller that means the whole text must anchor it
// with ^ and $.
bool matches(const char* pattern, const QString& text) {
  return QRegularExpression(QString::fromLatin1(pattern)).match(text).hasMatch();
}

// The text a user typed into a field, as the panel is to receive it.
QString typed(const TextInput* input) { return asciiDigits(input->text()).trimmed(); }

// Call it only inside a catch block, as the text comes from the exception being handled.
void logFailure(const char* step) {
  // Only the failure's text: never a request body, which holds the PIN or code.
  qCInfo(lcSignIn) << step << "failed:" << failureText(std::current_exception());
}

}  // namespace

void SignIn::setBusy(bool busy) {
  m_deps.state.update([this, busy](HomePageState&) { m_deps.model.busy = busy; });
}

// Leaves the mobile field out, so the number typed there survives a sign-in and a change of
// number.
void SignIn::clearSecondaryInputs() {
  HomePageState& s = m_deps.state;
  for (TextInput* input : {s.passwordInput, s.codeInput, s.pinInput, s.pinConfirmInput})
    input->clear();
}

QCoro::Task<void> SignIn::login() {
  switch (m_deps.state.signIn().loginStep) {
    case Step::Mobile:
      co_await startAuth(false);
      break;
    case Step::Password:
      co_await loginPass();
      break;
    case Step::Otp:
      co_await verifyOtp();
      break;
    case Step::SetPin:
      co_await setPin();
      break;
  }
}

QCoro::Task<void> SignIn::startAuth(bool reset) {
  HomePageState& state = m_deps.state;
  // A reset takes the number the model kept from the earlier start; a first start takes the field.
  const QString number =
      reset ? asciiDigits(state.signIn().mobile).trimmed() : typed(state.mobileInput);
  // "09" and nine more digits, eleven in all. Persian digits pass, because they were turned into
  // ASCII above.
  if (!matches("^09[0-9]{9}$", number)) {
    snack(texts::kInvalidMobile);
    co_return;
  }
  state.update([this, reset](HomePageState& s) {
    m_deps.model.busy = true;
    texts::showCheckingNumber(s, reset);
  });
  try {
    const panel_calls::AuthStartRequest request{number, reset};
    const panel_replies::AuthStartReply reply =
        co_await panel_calls::startAuth(m_deps.panel, request);
    if (reply.ok) {
      const bool byPassword = reply.byPassword;
      // The panel can make a plain start a reset by its answer; verifyOtp sends the flag back with
      // the code.
      const bool resetting = reset || reply.reset;
      state.update([&](HomePageState& s) {
        // Kept only once the panel has accepted the number. The code check reads it from here, so
        // an edit of the field in between has no effect.
        m_deps.model.mobile = number;
        m_deps.model.isReset = resetting;
        m_deps.model.loginStep = byPassword ? Step::Password : Step::Otp;
        if (byPassword) {
          texts::showPinAsked(s);
        } else {
          texts::showCodeSent(s);
        }
      });
    } else {
      snack(reply.message.value_or(texts::kRequestFailed));
    }
  } catch (...) {
    logFailure("sign-in start");
    state.update(texts::showPanelUnreachable);
  }
  setBusy(false);
}

QCoro::Task<void> SignIn::verifyOtp() {
  HomePageState& state = m_deps.state;
  const QString code = typed(state.codeInput);
  if (!matches("^[0-9]{6}$", code)) {
    snack(texts::kCodeDigits);
    co_return;
  }
  setBusy(true);
  try {
    const panel_calls::AuthVerifyRequest request{state.signIn().mobile, code,
                                                 state.signIn().isReset};
    const panel_replies::AuthVerifyReply reply =
        co_await panel_calls::verifyCode(m_deps.panel, request);
    if (reply.ok) {
      state.update([&](HomePageState& s) {
        // Must be in the session before the next step, as setPin identifies the user to the panel
        // by this token alone.
        m_deps.session.setSetupToken(reply.setupToken);
        m_deps.model.loginStep = Step::SetPin;
        texts::showChoosePin(s);
      });
    } else {
      snack(reply.message.value_or(texts::kInvalidCode));
    }
  } catch (...) {
    logFailure("code check");
    snack(texts::kPanelUnreachable);
  }
  setBusy(false);
}

QCoro::Task<void> SignIn::setPin() {
  HomePageState& state = m_deps.state;
  const QString pin = typed(state.pinInput);
  const QString confirmation = typed(state.pinConfirmInput);
  // Only the first entry is matched against the pattern; being equal, the confirmation then fits
  // it too.
  if (!matches("^[0-9]{4}$", pin) || pin != confirmation) {
    snack(texts::kPinRule);
    co_return;
  }
  setBusy(true);
  try {
    const panel_calls::SetPinRequest request{m_deps.session.setupToken(), pin, confirmation};
    panel_replies::LoginReply reply = co_await panel_calls::setPin(m_deps.panel, request);
    co_await handleLogin(std::move(reply));
  } catch (...) {
    logFailure("PIN choice");
    snack(texts::kPanelUnreachable);
  }
  setBusy(false);
}

QCoro::Task<void> SignIn::loginPass() {
  HomePageState& state = m_deps.state;
  // The number the panel accepted goes before whatever the field holds now.
  QString number = asciiDigits(state.signIn().mobile).trimmed();
  if (number.isEmpty()) number = typed(state.mobileInput);
  const QString pin = typed(state.passwordInput);
  if (number.isEmpty() || pin.isEmpty()) {
    snack(texts::kPinMissing);
    co_return;
  }
  setBusy(true);
  try {
    const panel_calls::LoginRequest request{number, pin};
    panel_replies::LoginReply reply = co_await panel_calls::login(m_deps.panel, request);
    co_await handleLogin(std::move(reply));
  } catch (...) {
    logFailure("PIN sign-in");
    snack(texts::kPanelUnreachable);
  }
  setBusy(false);
}

// Takes the reply by value, so it lives in the coroutine's frame across the awaits; `token` and
// `subscription` below refer into it.
QCoro::Task<void> SignIn::handleLogin(panel_replies::LoginReply reply) {
  HomePageState& state = m_deps.state;
  if (!reply.ok) {
    snack(reply.message.value_or(texts::kSignInFailed));
    co_return;
  }
  const QString& token = reply.token;
  // An accepted reply without a token leaves session and store alone, but its metadata and
  // subscription are still applied.
  if (!token.isEmpty()) {
    std::shared_ptr<LocalStore> store = co_await m_deps.openStore();
    // Set after the store has opened, so a failure to open it leaves the session as it was.
    m_deps.session.setToken(token);
    co_await store->setString(keys::kToken, token);
    QString account = reply.userId.value_or(state.signIn().mobile);
    // For a blank user id or number; currentAccountKey tries the mobile number and the field, and
    // ends at "default".
    if (account.trimmed().isEmpty()) account = m_deps.keys.currentAccountKey();
    const QString owner = store->getString(keys::kWgAccountKey).value_or(QString());
    co_await store->setString(keys::kCurrentAccountKey, account);
    // The same ownership rule as in AccountKeys::keys(). With the new owner stored and the old
    // pair removed, the next keys() call finds the keys missing and makes a pair for this account.
    if (owner.isEmpty() || owner != account) {
      co_await store->setString(keys::kWgAccountKey, account);
      co_await m_deps.signOut.clearStoredConnectionKey();
    }
  }

  // Makes a screen update of its own, so it stays outside the one below.
  m_deps.metadata.applyMeta(reply.app);
  const panel_replies::SubscriptionInfo& subscription = reply.subscription;
  state.update([&](HomePageState& s) {
    m_deps.subscription.applySubscription(reply.hasActiveSubscription, reply.trialAllowed,
                                          subscription);
    if (!reply.purchaseUrl.isEmpty())
      m_deps.metadata.setPurchaseLink(
          metadata_rules::absoluteLink(reply.purchaseUrl, m_deps.siteBaseUrl));
    // Replaces the link set just above: the reply's own link lasts only while nobody is signed in.
    if (s.signedIn())
      m_deps.metadata.setPurchaseLink(
          metadata_rules::purchaseUrl(s, m_deps.session.token(), m_deps.siteBaseUrl));
    m_deps.model.loginStep = Step::Mobile;
    clearSecondaryInputs();
    s.statusLine().show(subscription_status::readyOrNone(s));
  });
  co_await m_deps.subscription.saveSubscriptionCache();
  co_await m_deps.subscription.validate(true);
  // The list shown stays as it was; the next refresh tries again.
  startDetachedDroppingFailure(m_deps.servers.refreshServerChoices(),
                               "refreshing the servers after sign-in");
}

void SignIn::changeNumber() {
  m_deps.state.update([this](HomePageState& s) {
    m_deps.model.loginStep = Step::Mobile;
    m_deps.model.mobile.clear();
    m_deps.model.isReset = false;
    // The token came from checking the previous number's code, so it goes with that number.
    m_deps.session.setSetupToken({});
    clearSecondaryInputs();
    texts::showNumberAsked(s);
  });
}

// The disconnect runs while the session still holds its token; logoutLocalOnly clears it
// afterwards. The screen changes last, in one update, once the local data has been dealt with.
QCoro::Task<void> SignIn::logout() {
  co_await m_deps.disconnect();
  co_await m_deps.signOut.logoutLocalOnly();
  m_deps.state.update([this](HomePageState& s) {
    m_deps.model.loginStep = Step::Mobile;
    m_deps.model.mobile.clear();
    // Unlike clearSecondaryInputs, this empties the mobile field too, so the next user starts with
    // a blank form.
    for (TextInput* input :
         {s.mobileInput, s.passwordInput, s.codeInput, s.pinInput, s.pinConfirmInput}) {
      input->clear();
    }
    texts::showSignedOut(s);
  });
}

}  // namespace tarvolo
