/*
 * Builds the JSON body of each account call, posts it through PanelApi and hands the answer to the
 * matching reader in panel_replies. The functions keep no state between calls; what one step
 * yields, such as the setup token or session token, the caller passes to the next. A refusal by
 * the panel comes back as a reply whose `ok` is false, while transport and format failures pass
 * through as exceptions. Requests are taken by value because the coroutine may outlive the
 * caller's arguments; the PanelApi is a reference and must live until the call ends.
 */
#include "panel/panel_calls.h"

#include "panel/panel_endpoints.h"

namespace tarvolo::panel_calls {
namespace {

using json_values::Json;
namespace endpoints = panel_endpoints;

// The device name the panel records for a sign-in.
const char* const kDeviceName = "Android Tarvolo";

// JSON strings must hold UTF-8, which toStdString produces.
std::string utf8(const QString& text) { return text.toStdString(); }

}  // namespace

QCoro::Task<panel_replies::AuthStartReply> startAuth(PanelApi& panel, AuthStartRequest request) {
  Json body = Json::object();
  body["mobile"] = utf8(request.mobile);
  // The member is left out for an ordinary sign-in, whereas verifyCode names its purpose in both
  // cases.
  if (request.reset) body["purpose"] = "reset";
  const Json reply = co_await panel.post(endpoints::kAuthStart.path, body, QString());
  co_return panel_replies::authStart(reply);
}

QCoro::Task<panel_replies::AuthVerifyReply> verifyCode(PanelApi& panel, AuthVerifyRequest request) {
  Json body = Json::object();
  body["mobile"] = utf8(request.mobile);
  body["code"] = utf8(request.code);
  body["purpose"] = request.reset ? "reset" : "register";
  const Json reply = co_await panel.post(endpoints::kAuthVerify.path, body, QString());
  co_return panel_replies::authVerify(reply);
}

QCoro::Task<panel_replies::LoginReply> setPin(PanelApi& panel, SetPinRequest request) {
  Json body = Json::object();
  body["setup_token"] = utf8(request.setupToken);
  body["pin"] = utf8(request.pin);
  // Both entries go to the panel as typed; they are not compared here.
  body["pin_confirm"] = utf8(request.pinConfirmation);
  body["device_name"] = kDeviceName;
  const Json reply = co_await panel.post(endpoints::kSetPin.path, body, QString());
  co_return panel_replies::login(reply);
}

QCoro::Task<panel_replies::LoginReply> login(PanelApi& panel, LoginRequest request) {
  Json body = Json::object();
  body["mobile"] = utf8(request.mobile);
  // The PIN travels under the name "password".
  body["password"] = utf8(request.pin);
  body["device_name"] = kDeviceName;
  const Json reply = co_await panel.post(endpoints::kLogin.path, body, QString());
  co_return panel_replies::login(reply);
}

QCoro::Task<panel_replies::AccountReply> checkAccount(PanelApi& panel, AccountRequest request) {
  Json body = Json::object();
  body["token"] = utf8(request.token);
  body["public_key"] = utf8(request.publicKey);
  // This member sets the call apart from fetchConfigurations, which posts to the same endpoint
  // without it.
  body["validate_only"] = true;
  body["selected_server"] = utf8(request.selectedServer);
  const Json reply = co_await panel.post(endpoints::kWireguardConfig.path, body, request.token);
  co_return panel_replies::account(reply);
}

QCoro::Task<panel_replies::ConfigurationsReply> fetchConfigurations(PanelApi& panel,
                                                                    ConfigurationsRequest request) {
  Json body = Json::object();
  body["token"] = utf8(request.token);
  body["public_key"] = utf8(request.publicKey);
  body["selected_server"] = utf8(request.selectedServer);
  body["ui_mode"] = utf8(request.mode);
  // The token goes out twice, in the body and as bearer, so both must come from the same request.
  const Json reply = co_await panel.post(endpoints::kWireguardConfig.path, body, request.token);
  co_return panel_replies::configurations(reply);
}

QCoro::Task<panel_replies::TrialReply> activateTrial(PanelApi& panel, QString token) {
  Json body = Json::object();
  body["token"] = utf8(token);
  const Json reply = co_await panel.post(endpoints::kActivateTrial.path, body, token);
  co_return panel_replies::trial(reply);
}

}  // namespace tarvolo::panel_calls
