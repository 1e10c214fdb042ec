#pragma once

#include <QString>

// Every endpoint of the panel the program calls, with its method and path.
// The bodies and replies of each are in panel_calls.h and panel_replies.h.
namespace tarvolo::panel_endpoints {

struct Endpoint {
  const char* method;
  QString path;
};

// A mobile number's sign-in (or PIN reset) begins: an SMS code or the PIN.
inline const Endpoint kAuthStart{"POST", QStringLiteral("/api/app-auth-start")};
// The SMS code is checked; gives the token of the PIN choice.
inline const Endpoint kAuthVerify{"POST", QStringLiteral("/api/app-auth-verify")};
// A new PIN is set; answers as a sign-in.
inline const Endpoint kSetPin{"POST", QStringLiteral("/api/app-set-pin")};
// A sign-in with the number and the PIN.
inline const Endpoint kLogin{"POST", QStringLiteral("/api/app-login")};
// The account's state and servers (validate only), or the tunnel
// configurations; the session token in the body and as bearer.
inline const Endpoint kWireguardConfig{"POST", QStringLiteral("/api/wireguard-config")};
// The free trial; the session token in the body and as bearer.
inline const Endpoint kActivateTrial{"POST", QStringLiteral("/api/app-activate-trial")};
// The program's notice, update and links; no account needed.
inline const Endpoint kAppMeta{"GET", QStringLiteral("/api/app-meta")};

}  // namespace tarvolo::panel_endpoints
