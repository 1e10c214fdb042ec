#pragma once

#include <QCoroTask>
#include <QList>
#include <functional>
#include <memory>

#include "account/account_keys.h"
#include "account/account_session.h"
#include "account/local_sign_out.h"
#include "account/server_choices.h"
#include "panel/panel_api.h"
#include "panel/server_records.h"
#include "state/home_page_state.h"
#include "tunnel/wg_bridge.h"

namespace tarvolo {

// The tunnel configurations the panel issues for the account's public key,
// with the private key filled in here: it never leaves the machine.
class TunnelConfigs {
 public:
  struct Dependencies {
    HomePageState& state;
    AccountSession& session;
    PanelApi& panel;
    AccountKeys& keys;
    ServerChoices& servers;
    WgBridge& tunnel;
    LocalSignOut& signOut;
    StoreOpener openStore;
  };

  explicit TunnelConfigs(Dependencies dependencies) : m_deps(std::move(dependencies)) {}

  // The configurations for the chosen server and mode, in the panel's
  // order (possibly none). Also takes the offered servers and the bypass
  // policy from the answer. Throws Failure: "ابتدا وارد شوید." when signed
  // out; "نشست منقضی شده است. دوباره وارد شوید." after the local sign-out
  // when the panel ended the session; the panel's message (else "کانفیگ
  // دریافت نشد") for another refusal; the panel client's failures.
  QCoro::Task<QList<ServerTunnelConfig>> fetchConfigs();

  // The panel's configurations with the placeholder replaced by
  // `privateKey` everywhere.
  static QList<ServerTunnelConfig> withPrivateKey(QList<ServerTunnelConfig> configs,
                                                  const QString& privateKey);

 private:
  Dependencies m_deps;
};

}  // namespace tarvolo
