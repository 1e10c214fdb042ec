#pragma once

#include <QCoroTask>
#include <QString>

#include "panel/panel_api.h"
#include "panel/panel_replies.h"

// The panel's calls as the account's operations make them: each takes its
// request as typed values, posts it to its endpoint (panel_endpoints.h) with
// the members in the panel's order, and reads the reply (panel_replies.h).
// Each throws Failure as PanelApi::post does, or as its reply's reader does.
namespace tarvolo::panel_calls {

// The sign-in of `mobile` begins ("purpose" "reset" for a PIN reset).
struct AuthStartRequest {
  QString mobile;
  bool reset = false;
};
QCoro::Task<panel_replies::AuthStartReply> startAuth(PanelApi& panel, AuthStartRequest request);

// The SMS `code` sent to `mobile`, for a new account or a PIN reset.
struct AuthVerifyRequest {
  QString mobile;
  QString code;
  bool reset = false;
};
QCoro::Task<panel_replies::AuthVerifyReply> verifyCode(PanelApi& panel, AuthVerifyRequest request);

// A new PIN (typed twice) under the token the code's check gave.
struct SetPinRequest {
  QString setupToken;
  QString pin;
  QString pinConfirmation;
};
QCoro::Task<panel_replies::LoginReply> setPin(PanelApi& panel, SetPinRequest request);

// A sign-in with the number and its PIN.
struct LoginRequest {
  QString mobile;
  QString pin;
};
QCoro::Task<panel_replies::LoginReply> login(PanelApi& panel, LoginRequest request);

// The account's state under the session `token`, for the device's public
// key and the chosen server (a validate-only configuration request).
struct AccountRequest {
  QString token;
  QString publicKey;
  QString selectedServer;
};
QCoro::Task<panel_replies::AccountReply> checkAccount(PanelApi& panel, AccountRequest request);

// The tunnel configurations for the device's public key, the chosen server
// and the chosen mode.
struct ConfigurationsRequest {
  QString token;
  QString publicKey;
  QString selectedServer;
  QString mode;
};
QCoro::Task<panel_replies::ConfigurationsReply> fetchConfigurations(PanelApi& panel,
                                                                    ConfigurationsRequest request);

// The free trial of the account signed in with `token`.
QCoro::Task<panel_replies::TrialReply> activateTrial(PanelApi& panel, QString token);

}  // namespace tarvolo::panel_calls
