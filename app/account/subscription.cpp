/*
 * Keeps the subscription and quota fields of the shared page state in step with the panel. A check
 * posts the account's key and token, applies an "ok" answer directly and hands a refusal to a
 * second step that sorts it by its error code. Outcomes that settle the subscription or quota
 * fields are then written to the local store, while a blocked account, an ended session or an
 * unreachable panel leaves this cache unwritten. The trial request ends in the same check, so the
 * panel's view has the last word.
 */
#include "account/subscription.h"

#include <QLoggingCategory>
#include <QRegularExpression>
#include <cmath>

#include "account/account_timing.h"
#include "account/metadata_rules.h"
#include "panel/wireguard_config_request.h"
#include "platform/coro/start_detached.h"
#include "platform/failure.h"
#include "state/subscription_end.h"
#include "state/subscription_status.h"
#include "store/store_keys.h"

namespace tarvolo {
namespace {

Q_LOGGING_CATEGORY(lcSubscription, "tarvolo.subscription")

using json_values::Json;
namespace keys = store_keys;

// The member of an object that may be absent, as the rules read it.
const Json* at(const Json& object, const char* name) { return json_values::member(object, name); }

// An account's status pair, shown unless the pair tells of the connection:
// a check while connected updates the account and leaves the pair alone.
void showAccountPair(HomePageState& state, void (*show)(HomePageState&)) {
  if (!state.showsConnection()) show(state);
}

}  // namespace

// Takes the null pointer of an absent member as 0, so callers can pass the result of `at` straight
// in.
qint64 Subscription::intValue(const Json* value) {
  if (!value) return 0;
  if (value->is_number_integer()) {
    if (value->is_number_unsigned()) {
      const auto big = value->get<std::uint64_t>();
      // An unsigned value above the signed 64-bit maximum becomes 0; a plain cast would turn it
      // into a negative byte count.
      return big > std::uint64_t(std::numeric_limits<qint64>::max()) ? 0 : qint64(big);
    }
    return value->get<qint64>();
  }
  if (value->is_number_float()) {
    // Truncation drops the fraction on both sides of zero: 12.9 gives 12 and -12.9 gives -12.
    const double number = std::trunc(value->get<double>());
    // Beyond 2^63 the truncation has no 64-bit value: nothing sane to show.
    if (!std::isfinite(number) || std::fabs(number) >= 9.2e18) return 0;
    // The cast is defined only for values that fit in 64 bits, which is why the range test has to
    // come before it.
    return static_cast<qint64>(number);
  }
  bool ok = false;
  // The whole text must be an integer. The text "12.5" fails to parse and gives 0, although the
  // JSON number 12.5 gives 12.
  const qint64 parsed = json_values::plainText(*value).toLongLong(&ok, 10);
  return ok ? parsed : 0;
}

double Subscription::doubleValue(const Json* value) {
  if (!value) return 0;
  double number = 0;
  if (value->is_number()) {
    number = value->get<double>();
  } else {
    bool ok = false;
    number = json_values::plainText(*value).toDouble(&ok);
    if (!ok) return 0;
  }
  return std::isfinite(number) ? number : 0;
}

void Subscription::applyQuota(HomePageState& state, const Json& quota) {
  // A value that is not an object counts as no quota, just like an empty one. In a non-empty
  // object a missing number reads as 0 and replaces the earlier figure, so a partial quota does
  // not mix with old values.
  if (!quota.is_object() || quota.empty()) {
    LocalSignOut::clearQuota(state);
    return;
  }
  state.quotaLimitBytes = intValue(at(quota, "limit_bytes"));
  state.quotaUsedBytes = intValue(at(quota, "used_bytes"));
  state.quotaRemainingBytes = intValue(at(quota, "remaining_bytes"));
  state.quotaPercent = doubleValue(at(quota, "percent"));
  state.quotaExceeded = json_values::isTrue(quota, "exceeded");
}

bool Subscription::cachedSubscriptionEndIsActive(const QString& endText, const QDateTime& now) {
  const std::optional<QDateTime> end = subscriptionEndMoment(endText);
  // A text that yields no moment counts as not active, and so does an end exactly equal to `now`.
  return end && *end > now;
}

// Callers update the state first, because the values are taken from its fields here, one at each
// write.
QCoro::Task<void> Subscription::saveSubscriptionCache() {
  const HomePageState& s = m_deps.state;
  std::shared_ptr<LocalStore> store = co_await m_deps.openStore();
  co_await store->setBool(keys::kCachedHasSub, s.hasSub);
  co_await store->setBool(keys::kCachedTrialAllowed, s.trialAllowed);
  co_await store->setString(keys::kCachedSubEnd, s.subEnd);
  co_await store->setString(keys::kCachedSubSource, s.subSource);
  co_await store->setString(keys::kCachedSubPlanId, s.subPlanId);
  co_await store->setInt(keys::kCachedQuotaLimitBytes, s.quotaLimitBytes);
  co_await store->setInt(keys::kCachedQuotaUsedBytes, s.quotaUsedBytes);
  co_await store->setInt(keys::kCachedQuotaRemainingBytes, s.quotaRemainingBytes);
  co_await store->setDouble(keys::kCachedQuotaPercent, s.quotaPercent);
  co_await store->setBool(keys::kCachedQuotaExceeded, s.quotaExceeded);
}

void Subscription::showTemporaryOnlineError() {
  m_deps.state.update(
      [](HomePageState& s) { showAccountPair(s, subscription_status::showPanelUnreachable); });
}

QCoro::Task<void> Subscription::validate(bool silent) {
  HomePageState& state = m_deps.state;
  if (!state.signedIn()) co_return;
  try {
    // Inside the try block, so a failure to get the keys is handled like a failed request.
    const KeyPair pair = co_await m_deps.keys.keys();
    const QString token = m_deps.session.token();
    const Json body =
        wireguard_config_request::validateOnly(token, pair.publicKey, state.selectedServer);
    const Json answer = co_await m_deps.panel.post(wireguard_config_request::kPath, body, token);

    // From here the answer is applied in order: the app's metadata, the offered servers, then the
    // account's fields in one update, and last the cache, which reads those fields.
    if (json_values::isTrue(answer, "ok")) {
      metadata_rules::applyMeta(state, json_values::objectMember(answer, "app"),
                                m_deps.siteBaseUrl);
      const Json subscription = json_values::objectMember(answer, "subscription");
      const Json quota = json_values::objectMember(answer, "quota");
      const bool exceeded = json_values::isTrue(quota, "exceeded");
      const Json* offered = at(answer, "available_servers");
      m_deps.servers.applyAvailableServers(offered ? *offered : Json());
      // Worked out after `applyMeta`, because it reads the state that call has just changed.
      const QString purchase =
          metadata_rules::purchaseUrl(state, m_deps.session.token(), m_deps.siteBaseUrl);
      const bool trialAllowed = json_values::isTrue(answer, "trial_allowed");
      state.update([&](HomePageState& s) {
        applyQuota(s, quota);
        // An "ok" answer can still carry a used-up quota; the account then counts as having no
        // subscription, and the exhausted pair is shown.
        s.hasSub = !exceeded;
        // Only ever raised here: a false or missing "trial_allowed" leaves an earlier true in
        // place. A successful trial activation is what lowers it in this class.
        if (trialAllowed) s.trialAllowed = true;
        // Falls back from "source" to "type", and to an empty text when both are missing.
        s.subSource = json_values::text(subscription, "source")
                          .value_or(json_values::text(subscription, "type").value_or(QString()));
        s.subPlanId = json_values::text(subscription, "plan_id").value_or(QString());
        s.offline = false;
        s.subEnd = json_values::text(subscription, "end_at").value_or(QStringLiteral("-"));
        s.purchaseLink = purchase;
        showAccountPair(
            s, exceeded ? subscription_status::showExhausted : subscription_status::showReady);
      });
      co_await saveSubscriptionCache();
    } else {
      // Awaited within the try block too, so a failure while handling the refusal does not escape
      // the check.
      co_await applyRefusal(answer);
    }
  } catch (...) {
    qCInfo(lcSubscription) << "subscription check failed:" << failureText(std::current_exception());
    if (state.attached()) {
      // While connected, a failed check raises `offline` and leaves the pair to the connection;
      // otherwise the error pair is shown.
      if (state.connected) {
        state.update([](HomePageState& s) { s.offline = true; });
      } else {
        showTemporaryOnlineError();
      }
    }
  }
  // Reached after success, refusal and failure alike. `silent` skips this redraw but not the
  // updates made above.
  if (!silent) state.redraw();
}

// The answer is taken by value so that the coroutine owns it across its suspensions.
QCoro::Task<void> Subscription::applyRefusal(Json answer) {
  HomePageState& state = m_deps.state;
  const QString error = json_values::text(answer, "error").value_or(QString());
  const bool trialAllowed = json_values::isTrue(answer, "trial_allowed");
  if (error == QLatin1String("unauthorized")) {
    // The sign-out runs first, so the expired-session pair is written after whatever the sign-out
    // does to the state.
    co_await m_deps.signOut.logoutLocalOnly();
    state.update(subscription_status::showSessionExpired);
  } else if (error == QLatin1String("no_active_subscription")) {
    state.update([&](HomePageState& s) {
      s.hasSub = false;
      if (trialAllowed) s.trialAllowed = true;
      s.subSource.clear();
      s.subPlanId.clear();
      s.subEnd = QStringLiteral("-");
      LocalSignOut::clearQuota(s);
      s.offline = false;
      showAccountPair(s, subscription_status::showNone);
    });
    co_await saveSubscriptionCache();
  } else if (error == QLatin1String("quota_exceeded")) {
    const Json quota = json_values::objectMember(answer, "quota");
    state.update([&](HomePageState& s) {
      s.hasSub = false;
      if (trialAllowed) s.trialAllowed = true;
      // Without a quota in the answer the known figures stay. Passing the empty object on would
      // clear them, since `applyQuota` treats empty as no quota.
      if (!quota.empty()) applyQuota(s, quota);
      s.offline = false;
      showAccountPair(s, subscription_status::showExhausted);
    });
    co_await saveSubscriptionCache();
  } else if (error == QLatin1String("blocked")) {
    // Changes neither `hasSub` nor the cache: a block is reported without altering what is known
    // of the subscription.
    state.update([](HomePageState& s) {
      s.offline = false;
      showAccountPair(s, subscription_status::showBlocked);
    });
  } else {
    // An unknown or missing error code tells nothing about the subscription, so the fields stay
    // and the panel is shown as unusable for now.
    showTemporaryOnlineError();
  }
}

QCoro::Task<void> Subscription::askForTrial() {
  HomePageState& state = m_deps.state;
  const QString token = m_deps.session.token();
  Json body = Json::object();
  body["token"] = token.toStdString();
  const Json answer =
      co_await m_deps.panel.post(QStringLiteral("/api/app-activate-trial"), body, token);
  const bool ok = json_values::isTrue(answer, "ok");
  // The panel's own message wins; the fallback depends on whether the activation succeeded.
  state.snack(
      json_values::text(answer, "message")
          .value_or(ok ? subscription_status::kTrialActivated : subscription_status::kTrialFailed));
  if (ok) {
    const Json subscription = json_values::objectMember(answer, "subscription");
    state.update([&](HomePageState& s) {
      s.trialAllowed = false;
      s.hasSub = true;
      s.subSource = json_values::text(subscription, "source").value_or(QStringLiteral("gift"));
      s.subPlanId = json_values::text(subscription, "plan_id").value_or(QString());
      // Keeps the earlier end when the answer has none, unlike `validate`, which puts "-" there.
      if (auto end = json_values::text(subscription, "end_at")) s.subEnd = *end;
      // Read by `ConnectionControl::connect`, which waits once before its first tunnel and then
      // clears the flag.
      s.trialJustActivated = true;
      subscription_status::showTrialActivated(s);
    });
    co_await saveSubscriptionCache();
    co_await m_deps.clock.sleep(account_timing::kTrialSettle);
  }
  // Runs after a refused trial as well. It catches its own failures, so a failed check does not
  // reach the caller's handler and open the purchase page.
  co_await validate(false);
  // The list shown stays as it was; the next refresh tries again.
  startDetachedDroppingFailure(m_deps.servers.refreshServerChoices(),
                               "refreshing the servers after the trial");
}

QCoro::Task<void> Subscription::activateTrial() {
  HomePageState& state = m_deps.state;
  if (!state.signedIn()) {
    state.snack(subscription_status::kSignInFirst);
    co_return;
  }
  state.update(subscription_status::showTrialStarting);
  try {
    co_await askForTrial();
  } catch (...) {
    // Reached when the request throws. A refusal that arrives as an answer has already been
    // reported by its snack and does not open the page.
    qCInfo(lcSubscription) << "trial activation failed:" << failureText(std::current_exception());
    m_deps.metadata.open(m_deps.metadata.purchaseUrl());
  }
  // Both the normal and the failed path come through here, so `busy` does not outlast the request.
  state.update([](HomePageState& s) { s.busy = false; });
}

}  // namespace tarvolo
