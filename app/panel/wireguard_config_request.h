#pragma once

#include <QString>

#include "platform/json_values.h"

// The panel endpoint "/api/wireguard-config" in its two forms: validate only
// (servers and account state, no configurations) and the configuration
// request. Both carry the token in the body and as bearer.
namespace tarvolo::wireguard_config_request {

inline const QString kPath = QStringLiteral("/api/wireguard-config");

// "token", "public_key", "validate_only": true, "selected_server".
json_values::Json validateOnly(const QString& token, const QString& publicKey,
                               const QString& selectedServer);
// "token", "public_key", "selected_server", "ui_mode".
json_values::Json configurations(const QString& token, const QString& publicKey,
                                 const QString& selectedServer, const QString& uiMode);

}  // namespace tarvolo::wireguard_config_request
