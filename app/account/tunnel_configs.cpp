#include "account/tunnel_configs.h"

#include "panel/panel_calls.h"
#include "platform/failure.h"
#include "platform/step_note.h"

namespace tarvolo {
namespace {

const QString kPrivateKeyPlaceholder = QStringLiteral("__CLIENT_PRIVATE_KEY__");

}  // namespace

QList<ServerTunnelConfig> TunnelConfigs::withPrivateKey(QList<ServerTunnelConfig> configs,
                                                        const QString& privateKey) {
  for (ServerTunnelConfig& config : configs)
    config.config.replace(kPrivateKeyPlaceholder, privateKey);
  return configs;
}

QCoro::Task<QList<ServerTunnelConfig>> TunnelConfigs::fetchConfigs() {
  HomePageState& state = m_deps.state;
  if (!state.signedIn()) throw Failure(QStringLiteral("ابتدا وارد شوید."));
  const StepNote note("configurations");
  const KeyPair pair = co_await m_deps.keys.keys();
  const QString token = m_deps.session.token();
  const panel_calls::ConfigurationsRequest request{token, pair.publicKey,
                                                   state.serverChoice().selectedServer,
                                                   state.serverChoice().selectedMode};
  const panel_replies::ConfigurationsReply answer =
      co_await panel_calls::fetchConfigurations(m_deps.panel, request);

  if (!answer.ok) {
    if (answer.error == QLatin1String("unauthorized")) {
      co_await m_deps.signOut.logoutLocalOnly();
      throw Failure(QStringLiteral("نشست منقضی شده است. دوباره وارد شوید."));
    }
    throw Failure(answer.message.value_or(panel_replies::kNoConfiguration));
  }

  m_deps.servers.applyAvailableServers(answer.availableServers);
  if (answer.bypassRules) {
    std::shared_ptr<LocalStore> store = co_await m_deps.openStore();
    co_await m_deps.tunnel.applyBypassRules(*answer.bypassRules, *store);
  }
  state.redraw();
  co_return withPrivateKey(answer.configs, pair.privateKey);
}

}  // namespace tarvolo
