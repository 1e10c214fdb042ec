#pragma once

#include <QString>
#include <QStringList>

// Keys of the local store.
namespace tarvolo::store_keys {

inline const QString kToken = QStringLiteral("token");
inline const QString kSelectedMode = QStringLiteral("selected_mode");
inline const QString kSelectedServer = QStringLiteral("selected_server");
inline const QString kCachedAvailableServers = QStringLiteral("cached_available_servers");
inline const QString kLastServerId = QStringLiteral("last_server_id");
inline const QString kLastServerName = QStringLiteral("last_server_name");
inline const QString kCachedHasSub = QStringLiteral("cached_has_sub");
inline const QString kCachedTrialAllowed = QStringLiteral("cached_trial_allowed");
inline const QString kCachedSubEnd = QStringLiteral("cached_sub_end");
inline const QString kCachedSubSource = QStringLiteral("cached_sub_source");
inline const QString kCachedSubPlanId = QStringLiteral("cached_sub_plan_id");
inline const QString kCachedQuotaLimitBytes = QStringLiteral("cached_quota_limit_bytes");
inline const QString kCachedQuotaUsedBytes = QStringLiteral("cached_quota_used_bytes");
inline const QString kCachedQuotaRemainingBytes = QStringLiteral("cached_quota_remaining_bytes");
inline const QString kCachedQuotaPercent = QStringLiteral("cached_quota_percent");
inline const QString kCachedQuotaExceeded = QStringLiteral("cached_quota_exceeded");
inline const QString kLastConnected = QStringLiteral("last_connected");
// In both groups below: a secret by isSecret, and part of the saved connection. It must stay
// defined above the list, which copies it during initialisation.
inline const QString kLastConfig = QStringLiteral("last_config");
inline const QString kCurrentAccountKey = QStringLiteral("current_account_key");
inline const QString kWgAccountKey = QStringLiteral("wg_account_key");
inline const QString kWgPrivateKey = QStringLiteral("wg_private_key");
inline const QString kWgPublicKey = QStringLiteral("wg_public_key");
// "windows_bypass_rules" belongs to the tunnel facade (WgBridge::kStoredRulesKey):
// a copy for the screen, never read back as rules.

// The subscription's cache, one row a field: calls `visit(key, field)` for
// each field of `fields` (the account's subscription, as
// state/subscription_model.h names its fields) with the key the store
// keeps it under. The one list of them: the account saves and restores the
// cache through it, and the sign-out removes its keys
// (subscriptionCacheKeys()).
template <typename Fields, typename Visit>
void forEachSubscriptionCacheField(Fields& fields, Visit&& visit) {
  visit(kCachedHasSub, fields.hasSub);
  visit(kCachedTrialAllowed, fields.trialAllowed);
  visit(kCachedSubEnd, fields.subEnd);
  visit(kCachedSubSource, fields.subSource);
  visit(kCachedSubPlanId, fields.subPlanId);
  visit(kCachedQuotaLimitBytes, fields.quotaLimitBytes);
  visit(kCachedQuotaUsedBytes, fields.quotaUsedBytes);
  visit(kCachedQuotaRemainingBytes, fields.quotaRemainingBytes);
  visit(kCachedQuotaPercent, fields.quotaPercent);
  visit(kCachedQuotaExceeded, fields.quotaExceeded);
}

// The keys of the subscription's cache, in the table's order.
template <typename Fields>
QStringList subscriptionCacheKeys() {
  Fields scratch;
  QStringList keys;
  forEachSubscriptionCacheField(scratch, [&keys](const QString& key, const auto&) { keys << key; });
  return keys;
}

// The saved connection: what a connect keeps and a stop or sign-out removes.
inline const QStringList kSavedConnectionKeys = {kLastConfig, kLastServerId, kLastServerName};

// Keys whose values are stored protected for the current user.
inline bool isSecret(const QString& key) {
  // Matches the exact key, case included: "wg_private_key" is a secret, "wg_public_key" is not. A
  // new secret key has to be added here.
  return key == kToken || key == kWgPrivateKey || key == kLastConfig;
}

}  // namespace tarvolo::store_keys
