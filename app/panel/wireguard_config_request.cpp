/*
 * Builds the JSON bodies of the two request forms, which share the token, public key and selected
 * server. Values go in unchecked as UTF-8, so an empty argument still yields its key.
 */
#include "panel/wireguard_config_request.h"

namespace tarvolo::wireguard_config_request {

using json_values::Json;

Json validateOnly(const QString& token, const QString& publicKey, const QString& selectedServer) {
  Json body = Json::object();
  body["token"] = token.toStdString();
  body["public_key"] = publicKey.toStdString();
  // A JSON boolean, not the text "true"; configurations() leaves this key out altogether.
  body["validate_only"] = true;
  body["selected_server"] = selectedServer.toStdString();
  return body;
}

Json configurations(const QString& token, const QString& publicKey, const QString& selectedServer,
                    const QString& uiMode) {
  Json body = Json::object();
  body["token"] = token.toStdString();
  body["public_key"] = publicKey.toStdString();
  body["selected_server"] = selectedServer.toStdString();
  body["ui_mode"] = uiMode.toStdString();
  return body;
}

}  // namespace tarvolo::wireguard_config_request
