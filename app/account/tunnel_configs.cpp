/*
 * Turns one panel answer into a list of ready tunnel configurations. The request carries the
 * public key; the private key joins the text only after the answer is back. On the way the same
 * answer updates the server choices and the tunnel's policy, and a refused session signs the
 * account out locally.
 */
#include "account/tunnel_configs.h"

#include "panel/wireguard_config_request.h"
#include "platform/failure.h"

namespace tarvolo {
namespace {

using json_values::Json;

const QString kPrivateKeyPlaceholder = QStringLiteral("__CLIENT_PRIVATE_KEY__");
const QString kNoConfiguration = QStringLiteral("کانفیگ دریافت نشد");

}  // namespace

QList<ServerTunnelConfig> TunnelConfigs::readConfigs(const Json& answer,
                                                     const QString& privateKey) {
  const Json* servers = json_values::member(answer, "servers");
  // A missing "servers" means no configurations, not an error; the caller decides what an empty
  // list means.
  if (!servers) return {};
  if (!servers->is_array()) throw Failure(kNoConfiguration);
  QList<ServerTunnelConfig> configs;
  for (const Json& entry : *servers) {
    if (!entry.is_object()) continue;
    ServerTunnelConfig config = ServerTunnelConfig::fromJson(entry);
    // Unusable entries are skipped one by one, so a single bad entry does not cost the others.
    if (config.config.trimmed().isEmpty()) continue;
    config.config.replace(kPrivateKeyPlaceholder, privateKey);
    configs << config;
  }
  return configs;
}

QCoro::Task<QList<ServerTunnelConfig>> TunnelConfigs::fetchConfigs() {
  HomePageState& state = m_deps.state;
  if (!state.signedIn()) throw Failure(QStringLiteral("ابتدا وارد شوید."));
  const KeyPair pair = co_await m_deps.keys.keys();
  const QString token = m_deps.session.token();
  const Json body = wireguard_config_request::configurations(
      token, pair.publicKey, state.selectedServer, state.selectedMode);
  const Json answer = co_await m_deps.panel.post(wireguard_config_request::kPath, body, token);

  if (!json_values::isTrue(answer, "ok")) {
    if (json_values::text(answer, "error").value_or(QString()) == QLatin1String("unauthorized")) {
      // Finished before the throw, so the account is already signed out when the caller shows the
      // message.
      co_await m_deps.signOut.logoutLocalOnly();
      throw Failure(QStringLiteral("نشست منقضی شده است. دوباره وارد شوید."));
    }
    throw Failure(json_values::text(answer, "message").value_or(kNoConfiguration));
  }

  const Json* offered = json_values::member(answer, "available_servers");
  m_deps.servers.applyAvailableServers(offered ? *offered : Json());
  const Json* windows = json_values::member(answer, "windows");
  const Json policy = windows ? *windows : Json();
  std::shared_ptr<LocalStore> store = co_await m_deps.openStore();
  // Applied before the configurations are read, so the policy takes effect even if `readConfigs`
  // throws. A missing "windows" arrives here as a null JSON value.
  co_await m_deps.tunnel.applyWindowsPolicy(policy, *store);
  state.redraw();
  QList<ServerTunnelConfig> configs = readConfigs(answer, pair.privateKey);
  co_return configs;
}

}  // namespace tarvolo
