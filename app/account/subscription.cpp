#include "account/subscription.h"

#include <QLoggingCategory>
#include <QRegularExpression>
#include <chrono>
#include <functional>
#include <optional>
#include <type_traits>
#include <vector>

#include "account/account_timing.h"
#include "account/metadata_rules.h"
#include "panel/panel_calls.h"
#include "platform/coro/start_detached.h"
#include "platform/failure.h"
#include "state/subscription_end.h"
#include "state/subscription_status.h"
#include "store/store_keys.h"

namespace tarvolo {
namespace {

Q_LOGGING_CATEGORY(lcSubscription, "tarvolo.subscription")

namespace keys = store_keys;

// What a check of the account found, as its status pair: dropped while the
// connection holds the line (state/status_line.h), so a check while
// connected updates the account and leaves the pair alone. A routine
// finding also leaves a failure's pair; an alert (the account can no
// longer connect) replaces it.
bool showFinding(HomePageState& state, const StatusPair& pair) {
  return state.statusLine().showFinding(pair);
}
void showAlert(HomePageState& state, const StatusPair& pair) {
  state.statusLine().showFinding(pair, StatusLine::Finding::Alert);
}
// The panel could not be reached (or answered).
void setOffline(HomePageState& state, bool offline) { state.statusLine().setOffline(offline); }
// Posts `pair` as news: the trial's steps, the session's end.
void showNews(HomePageState& state, const StatusPair& pair) { state.statusLine().show(pair); }

// The store's calls for each type of the cache's fields.
QCoro::Task<void> put(LocalStore& store, QString key, bool value) {
  return store.setBool(std::move(key), value);
}
QCoro::Task<void> put(LocalStore& store, QString key, qint64 value) {
  return store.setInt(std::move(key), value);
}
QCoro::Task<void> put(LocalStore& store, QString key, double value) {
  return store.setDouble(std::move(key), value);
}
QCoro::Task<void> put(LocalStore& store, QString key, QString value) {
  return store.setString(std::move(key), std::move(value));
}

template <typename T>
std::optional<T> stored(const LocalStore& store, const QString& key) {
  if constexpr (std::is_same_v<T, bool>) {
    return store.getBool(key);
  } else if constexpr (std::is_same_v<T, qint64>) {
    return store.getInt(key);
  } else if constexpr (std::is_same_v<T, double>) {
    return store.getDouble(key);
  } else {
    static_assert(std::is_same_v<T, QString>);
    return store.getString(key);
  }
}

}  // namespace

void Subscription::applyPlan(const panel_replies::SubscriptionInfo& info) {
  m_deps.model.subSource = info.source.value_or(info.type.value_or(QString()));
  m_deps.model.subPlanId = info.planId.value_or(QString());
}

void Subscription::applySubscription(bool active, bool trialAllowed,
                                     const panel_replies::SubscriptionInfo& info) {
  m_deps.model.hasSub = active;
  m_deps.model.trialAllowed = trialAllowed;
  applyPlan(info);
  if (!active) clearQuota();
}

void Subscription::clear(SubscriptionModel& model) {
  model.hasSub = false;
  model.subSource.clear();
  model.subPlanId.clear();
  clearQuota(model);
}

void Subscription::clearQuota(SubscriptionModel& model) {
  model.quotaLimitBytes = 0;
  model.quotaUsedBytes = 0;
  model.quotaRemainingBytes = 0;
  model.quotaPercent = 0;
  model.quotaExceeded = false;
}

void Subscription::applyQuota(SubscriptionModel& model, const panel_replies::QuotaInfo& quota) {
  if (!quota.given) {
    clearQuota(model);
    return;
  }
  model.quotaLimitBytes = quota.limitBytes;
  model.quotaUsedBytes = quota.usedBytes;
  model.quotaRemainingBytes = quota.remainingBytes;
  model.quotaPercent = quota.percent;
  model.quotaExceeded = quota.exceeded;
}

bool Subscription::cachedSubscriptionEndIsActive(const QString& endText, const QDateTime& now) {
  const std::optional<QDateTime> end = subscriptionEndMoment(endText);
  // A text that yields no moment counts as not active, and so does an end exactly equal to `now`.
  return end && *end > now;
}

QCoro::Task<void> Subscription::saveSubscriptionCache() {
  std::shared_ptr<LocalStore> store = co_await m_deps.openStore();
  // The fields as they are once the store is open, all of one moment.
  const SubscriptionModel fields = m_deps.state.subscription();
  std::vector<std::function<QCoro::Task<void>()>> writes;
  keys::forEachSubscriptionCacheField(fields, [&](const QString& key, const auto& value) {
    writes.push_back([&store, key, value] { return put(*store, key, value); });
  });
  for (const auto& write : writes) co_await write();
}

void Subscription::loadSubscriptionCache(const LocalStore& store) {
  keys::forEachSubscriptionCacheField(m_deps.model, [&store](const QString& key, auto& field) {
    using Field = std::decay_t<decltype(field)>;
    if (const std::optional<Field> value = stored<Field>(store, key)) field = *value;
  });
}

QCoro::Task<void> Subscription::restoreSubscriptionCache(LocalStore& store) {
  loadSubscriptionCache(store);
  SubscriptionModel& sub = m_deps.model;
  const QDateTime now = QDateTime::fromMSecsSinceEpoch(
      std::chrono::duration_cast<std::chrono::milliseconds>(m_deps.clock.now().time_since_epoch())
          .count());
  if (!sub.hasSub && !sub.quotaExceeded && cachedSubscriptionEndIsActive(sub.subEnd, now)) {
    sub.hasSub = true;
    co_await store.setBool(keys::kCachedHasSub, true);
  }
  m_deps.state.statusLine().show(subscription_status::readyOrNone(m_deps.state));
}

void Subscription::showTemporaryOnlineError() {
  m_deps.state.update([](HomePageState& s) {
    // The panel is out of reach as far as the pair tells.
    if (showFinding(s, subscription_status::panelUnreachable(s))) setOffline(s, true);
  });
}

QCoro::Task<void> Subscription::validate(bool silent) {
  HomePageState& state = m_deps.state;
  if (!state.signedIn()) co_return;
  try {
    const KeyPair pair = co_await m_deps.keys.keys();
    const QString token = m_deps.session.token();
    const panel_calls::AccountRequest request{token, pair.publicKey,
                                              state.serverChoice().selectedServer};
    const panel_replies::AccountReply answer =
        co_await panel_calls::checkAccount(m_deps.panel, request);

    if (answer.ok) {
      m_deps.metadata.applyMeta(answer.app);
      const panel_replies::SubscriptionInfo& subscription = answer.subscription;
      const bool exceeded = answer.quota.exceeded;
      m_deps.servers.applyAvailableServers(answer.availableServers);
      const QString purchase =
          metadata_rules::purchaseUrl(state, m_deps.session.token(), m_deps.siteBaseUrl);
      state.update([&](HomePageState& s) {
        applyQuota(m_deps.model, answer.quota);
        m_deps.model.hasSub = !exceeded;
        if (answer.trialAllowed) m_deps.model.trialAllowed = true;
        applyPlan(subscription);
        setOffline(s, false);
        m_deps.model.subEnd = subscription.endAt.value_or(QStringLiteral("-"));
        m_deps.metadata.setPurchaseLink(purchase);
        if (exceeded) {
          showAlert(s, subscription_status::exhausted());
        } else {
          showFinding(s, subscription_status::ready(s));
        }
      });
      co_await saveSubscriptionCache();
    } else {
      co_await applyRefusal(answer);
    }
  } catch (...) {
    qCInfo(lcSubscription) << "subscription check failed:" << failureText(std::current_exception());
    if (state.attached()) {
      if (state.connection().connected()) {
        state.update([](HomePageState& s) { setOffline(s, true); });
      } else {
        showTemporaryOnlineError();
      }
    }
  }
  if (!silent) state.redraw();
}

QCoro::Task<void> Subscription::applyRefusal(panel_replies::AccountReply answer) {
  HomePageState& state = m_deps.state;
  const QString& error = answer.error;
  const bool trialAllowed = answer.trialAllowed;
  if (error == QLatin1String("unauthorized")) {
    co_await m_deps.signOut.logoutLocalOnly();
    state.update([](HomePageState& s) { showNews(s, subscription_status::sessionExpired()); });
  } else if (error == QLatin1String("no_active_subscription")) {
    state.update([&](HomePageState& s) {
      m_deps.model.hasSub = false;
      if (trialAllowed) m_deps.model.trialAllowed = true;
      m_deps.model.subSource.clear();
      m_deps.model.subPlanId.clear();
      m_deps.model.subEnd = QStringLiteral("-");
      clearQuota();
      setOffline(s, false);
      showAlert(s, subscription_status::none());
    });
    co_await saveSubscriptionCache();
  } else if (error == QLatin1String("quota_exceeded")) {
    state.update([&](HomePageState& s) {
      m_deps.model.hasSub = false;
      if (trialAllowed) m_deps.model.trialAllowed = true;
      if (answer.quota.given) applyQuota(m_deps.model, answer.quota);
      setOffline(s, false);
      showAlert(s, subscription_status::exhausted());
    });
    co_await saveSubscriptionCache();
  } else if (error == QLatin1String("blocked")) {
    state.update([](HomePageState& s) {
      setOffline(s, false);
      showAlert(s, subscription_status::blocked());
    });
  } else {
    showTemporaryOnlineError();
  }
}

QCoro::Task<void> Subscription::askForTrial() {
  HomePageState& state = m_deps.state;
  const QString token = m_deps.session.token();
  const panel_replies::TrialReply answer = co_await panel_calls::activateTrial(m_deps.panel, token);
  const bool ok = answer.ok;
  state.snack(answer.message.value_or(ok ? subscription_status::kTrialActivated
                                         : subscription_status::kTrialFailed));
  if (ok) {
    const panel_replies::SubscriptionInfo& subscription = answer.subscription;
    state.update([&](HomePageState& s) {
      m_deps.model.trialAllowed = false;
      m_deps.model.hasSub = true;
      m_deps.model.subSource = subscription.source.value_or(QStringLiteral("gift"));
      m_deps.model.subPlanId = subscription.planId.value_or(QString());
      if (subscription.endAt) m_deps.model.subEnd = *subscription.endAt;
      m_deps.model.trialJustActivated = true;
      showNews(s, subscription_status::trialActivated());
    });
    co_await saveSubscriptionCache();
    co_await m_deps.clock.sleep(account_timing::kTrialSettle);
  }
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
  state.update([this](HomePageState& s) {
    m_deps.model.trialStarting = true;
    showNews(s, subscription_status::trialStarting());
  });
  try {
    co_await askForTrial();
  } catch (...) {
    qCInfo(lcSubscription) << "trial activation failed:" << failureText(std::current_exception());
    m_deps.metadata.open(m_deps.metadata.purchaseUrl());
  }
  state.update([this](HomePageState&) { m_deps.model.trialStarting = false; });
}

}  // namespace tarvolo
