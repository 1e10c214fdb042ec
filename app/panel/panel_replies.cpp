/*
 * Copies the panel's JSON answers into plain structs, one reader per kind of reply, with shared
 * helpers for the nested "app", "subscription" and "quota" objects. Each reader takes `ok` first,
 * and most of the payload is read only when it is true, so fields of a refusal keep their
 * defaults. The readers hold no state and return a complete struct or throw, so a caller cannot be
 * left with half a reply. Numbers go through integer() and number(), which give 0 for what they
 * cannot represent.
 */
#include "panel/panel_replies.h"

#include <cmath>
#include <limits>

#include "platform/failure.h"

namespace tarvolo::panel_replies {
namespace {

using json_values::isTrue;
using json_values::objectMember;
using json_values::text;

AppInfo appInfo(const Json& reply) {
  const Json app = objectMember(reply, "app");
  AppInfo info;
  // An empty object counts as absent: `given` stays false, which lets the caller tell "nothing
  // sent" from "everything switched off".
  if (app.empty()) return info;
  const Json notice = objectMember(app, "notice");
  const Json update = objectMember(app, "update");
  info.given = true;
  info.noticeEnabled = isTrue(notice, "enabled");
  info.noticeTitle = text(notice, "title");
  info.noticeBody = text(notice, "body");
  info.latestVersion = text(update, "latest_version");
  info.forceUpdate = isTrue(update, "force");
  info.updateMessage = text(update, "message");
  info.downloadUrl = text(update, "download_url");
  info.downloadsUrl = text(app, "downloads_url");
  info.trialAllowed = isTrue(app, "trial_allowed");
  info.purchaseUrl = text(app, "purchase_url");
  return info;
}

SubscriptionInfo subscriptionInfo(const Json& reply) {
  const Json subscription = objectMember(reply, "subscription");
  // Filled by position: the order must match the fields of SubscriptionInfo. All four have the
  // same type, so a swap would still compile.
  return {text(subscription, "source"), text(subscription, "type"), text(subscription, "plan_id"),
          text(subscription, "end_at")};
}

QuotaInfo quotaInfo(const Json& reply) {
  const Json quota = objectMember(reply, "quota");
  QuotaInfo info;
  if (quota.empty()) return info;
  info.given = true;
  info.limitBytes = integer(json_values::member(quota, "limit_bytes"));
  info.usedBytes = integer(json_values::member(quota, "used_bytes"));
  info.remainingBytes = integer(json_values::member(quota, "remaining_bytes"));
  info.percent = number(json_values::member(quota, "percent"));
  info.exceeded = isTrue(quota, "exceeded");
  return info;
}

QList<ServerChoice> availableServers(const Json& reply) {
  const Json* offered = json_values::member(reply, "available_servers");
  return offered ? serverListFromJson(*offered) : QList<ServerChoice>();
}

// There are three results: nothing without a "windows" object, an empty list when it names no
// rules, and otherwise the rules. "bypass_suffixes" is consulted only if "bypass_rules" is absent,
// so an empty "bypass_rules" array still wins.
std::optional<QStringList> bypassRules(const Json& reply) {
  const Json* windows = json_values::member(reply, "windows");
  if (!windows || !windows->is_object()) return std::nullopt;
  // Follows the member actually read, so that the failure below names the right one.
  const char* name = "bypass_rules";
  const Json* rules = json_values::member(*windows, name);
  if (!rules) {
    name = "bypass_suffixes";
    rules = json_values::member(*windows, name);
  }
  if (!rules) return QStringList();
  if (!rules->is_array())
    throw Failure(QStringLiteral("\"%1\" is not an array").arg(QLatin1String(name)));
  return json_values::textList(*rules);
}

// A missing list gives no configurations, but one of the wrong type fails the reply. Entries that
// are not objects or have a blank configuration text are dropped, so the result can be empty
// although `ok` is true.
QList<ServerTunnelConfig> tunnelConfigs(const Json& reply) {
  const Json* servers = json_values::member(reply, "servers");
  if (!servers) return {};
  if (!servers->is_array()) throw Failure(kNoConfiguration);
  QList<ServerTunnelConfig> configs;
  for (const Json& entry : *servers) {
    if (!entry.is_object()) continue;
    ServerTunnelConfig config = ServerTunnelConfig::fromJson(entry);
    if (!config.config.trimmed().isEmpty()) configs << std::move(config);
  }
  return configs;
}

}  // namespace

AuthStartReply authStart(const Json& reply) {
  AuthStartReply typed;
  typed.ok = isTrue(reply, "ok");
  typed.message = text(reply, "message");
  // Any other mode, or none, leaves this false, which means the SMS path.
  typed.byPassword = text(reply, "mode").value_or(QString()) == QLatin1String("password");
  typed.reset = text(reply, "purpose").value_or(QString()) == QLatin1String("reset");
  return typed;
}

AuthVerifyReply authVerify(const Json& reply) {
  AuthVerifyReply typed;
  typed.ok = isTrue(reply, "ok");
  typed.message = text(reply, "message");
  typed.setupToken = text(reply, "setup_token").value_or(QString());
  return typed;
}

LoginReply login(const Json& reply) {
  LoginReply typed;
  typed.ok = isTrue(reply, "ok");
  typed.message = text(reply, "message");
  // Returning here keeps a malformed nested object in a refusal from throwing and hiding the
  // panel's message.
  if (!typed.ok) return typed;
  const Json user = objectMember(reply, "user");
  typed.app = appInfo(reply);
  typed.subscription = subscriptionInfo(reply);
  typed.token = text(reply, "token").value_or(QString());
  typed.userId = text(user, "id");
  typed.purchaseUrl = text(reply, "purchase_url").value_or(QString());
  typed.hasActiveSubscription = isTrue(reply, "has_active_subscription");
  // Needs typed.app, so appInfo must have run before this.
  typed.trialAllowed = isTrue(reply, "trial_allowed") || typed.app.trialAllowed;
  return typed;
}

AccountReply account(const Json& reply) {
  AccountReply typed;
  typed.ok = isTrue(reply, "ok");
  typed.error = text(reply, "error").value_or(QString());
  typed.message = text(reply, "message");
  // Read outside the `ok` branch because a refusal may still offer the trial.
  typed.trialAllowed = isTrue(reply, "trial_allowed");
  if (typed.ok) {
    typed.app = appInfo(reply);
    typed.subscription = subscriptionInfo(reply);
    typed.quota = quotaInfo(reply);
    typed.availableServers = availableServers(reply);
  } else if (typed.error == QLatin1String("quota_exceeded")) {
    typed.quota = quotaInfo(reply);
  }
  return typed;
}

ConfigurationsReply configurations(const Json& reply) {
  ConfigurationsReply typed;
  typed.ok = isTrue(reply, "ok");
  typed.error = text(reply, "error").value_or(QString());
  typed.message = text(reply, "message");
  if (!typed.ok) return typed;
  // "available_servers" lists the choices, while tunnelConfigs below reads the separate "servers"
  // list.
  typed.availableServers = availableServers(reply);
  typed.bypassRules = bypassRules(reply);
  typed.configs = tunnelConfigs(reply);
  return typed;
}

TrialReply trial(const Json& reply) {
  TrialReply typed;
  typed.ok = isTrue(reply, "ok");
  typed.message = text(reply, "message");
  // A refused trial leaves the subscription fields without values.
  if (typed.ok) typed.subscription = subscriptionInfo(reply);
  return typed;
}

MetaReply meta(const Json& reply) {
  MetaReply typed;
  typed.ok = isTrue(reply, "ok");
  if (typed.ok) typed.app = appInfo(reply);
  return typed;
}

// Examples: 12.9 gives 12, -12.9 gives -12, the text "1024" gives 1024, and the text "12.5" gives
// 0 because it is not a whole number.
qint64 integer(const Json* value) {
  if (!value) return 0;
  if (value->is_number_integer()) {
    // Unsigned values are tested first, since one above the signed maximum would turn negative in
    // a direct conversion; it becomes 0 instead.
    if (value->is_number_unsigned()) {
      const auto big = value->get<std::uint64_t>();
      return big > std::uint64_t(std::numeric_limits<qint64>::max()) ? 0 : qint64(big);
    }
    return value->get<qint64>();
  }
  if (value->is_number_float()) {
    const double truncated = std::trunc(value->get<double>());
    // Beyond 2^63 the truncation has no 64-bit value: nothing sane to show.
    if (!std::isfinite(truncated) || std::fabs(truncated) >= 9.2e18) return 0;
    return static_cast<qint64>(truncated);
  }
  bool ok = false;
  const qint64 parsed = json_values::plainText(*value).toLongLong(&ok, 10);
  return ok ? parsed : 0;
}

double number(const Json* value) {
  if (!value) return 0;
  double parsed = 0;
  if (value->is_number()) {
    parsed = value->get<double>();
  } else {
    bool ok = false;
    parsed = json_values::plainText(*value).toDouble(&ok);
    if (!ok) return 0;
  }
  return std::isfinite(parsed) ? parsed : 0;
}

}  // namespace tarvolo::panel_replies
