#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "panel/server_records.h"
#include "platform/json_values.h"

// The panel's replies as typed values. Each reader takes the reply object
// as the panel sent it and reads it tolerantly: a missing member or JSON
// null is absent, a value becomes text by its plain text form, a boolean
// counts only when it is the JSON value true. A nested object of another
// type (or a list that is not one) fails the reply as a whole with Failure,
// before the caller applies any of it.
namespace tarvolo::panel_replies {

using Json = json_values::Json;

// The fallback text of a configuration request the panel refused, and the
// failure of a configuration list of the wrong type.
inline const QString kNoConfiguration = QStringLiteral("کانفیگ دریافت نشد");

// The "app" object: the program's notice, update and links.
struct AppInfo {
  bool given = false;  // a non-empty object came
  bool noticeEnabled = false;
  std::optional<QString> noticeTitle;
  std::optional<QString> noticeBody;
  std::optional<QString> latestVersion;
  bool forceUpdate = false;  // "update"."force", whether or not a newer version is named
  std::optional<QString> updateMessage;
  std::optional<QString> downloadUrl;   // "update"."download_url"
  std::optional<QString> downloadsUrl;  // "downloads_url"
  bool trialAllowed = false;
  std::optional<QString> purchaseUrl;
};

// The "subscription" object.
struct SubscriptionInfo {
  std::optional<QString> source;
  std::optional<QString> type;
  std::optional<QString> planId;
  std::optional<QString> endAt;
};

// The "quota" object; its numbers by integer() and number() below.
struct QuotaInfo {
  bool given = false;  // a non-empty object came
  qint64 limitBytes = 0;
  qint64 usedBytes = 0;
  qint64 remainingBytes = 0;
  double percent = 0;
  bool exceeded = false;
};

// The beginning of a sign-in: the PIN is asked for ("mode" "password"), else
// an SMS code was sent; `reset` when the panel names a PIN reset.
struct AuthStartReply {
  bool ok = false;
  std::optional<QString> message;
  bool byPassword = false;
  bool reset = false;
};

// The SMS code's check: the token of the PIN choice that follows.
struct AuthVerifyReply {
  bool ok = false;
  std::optional<QString> message;
  QString setupToken;
};

// A sign-in, by the PIN or by a new PIN. Only `ok` and `message` are read
// of a refusal.
struct LoginReply {
  bool ok = false;
  std::optional<QString> message;
  QString token;  // a secret: never logged or shown
  std::optional<QString> userId;
  AppInfo app;
  SubscriptionInfo subscription;
  QString purchaseUrl;
  bool hasActiveSubscription = false;
  bool trialAllowed = false;  // at the top or in "app"
};

// The account's state (a validate-only configuration request). Of a
// refusal, `error`, `message` and `trialAllowed` are read, and the quota
// when the error is "quota_exceeded".
struct AccountReply {
  bool ok = false;
  QString error;
  std::optional<QString> message;
  bool trialAllowed = false;
  AppInfo app;
  SubscriptionInfo subscription;
  QuotaInfo quota;
  QList<ServerChoice> availableServers;
};

// The tunnel configurations. Of a refusal, `error` and `message` are read.
struct ConfigurationsReply {
  bool ok = false;
  QString error;
  std::optional<QString> message;
  QList<ServerChoice> availableServers;
  // The bypass rules of "windows" ("bypass_rules", else "bypass_suffixes";
  // none given: an empty list); nothing when "windows" is not an object.
  std::optional<QStringList> bypassRules;
  // Each with a configuration text, in the panel's order; the private key
  // is still the placeholder the panel writes.
  QList<ServerTunnelConfig> configs;
};

// The free trial.
struct TrialReply {
  bool ok = false;
  std::optional<QString> message;
  SubscriptionInfo subscription;
};

// The program's metadata.
struct MetaReply {
  bool ok = false;
  AppInfo app;
};

AuthStartReply authStart(const Json& reply);
AuthVerifyReply authVerify(const Json& reply);
LoginReply login(const Json& reply);
AccountReply account(const Json& reply);
ConfigurationsReply configurations(const Json& reply);
TrialReply trial(const Json& reply);
MetaReply meta(const Json& reply);

// The panel's numbers: a JSON integer as it is, a floating-point number
// truncated toward zero, anything else parsed from its text, else 0.
qint64 integer(const Json* value);
// A floating-point number as it is, an integer converted, anything else
// parsed from its text, else 0 (never NaN or infinite).
double number(const Json* value);

}  // namespace tarvolo::panel_replies
