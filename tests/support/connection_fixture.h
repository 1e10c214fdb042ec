#pragma once

#include <QRegularExpression>
#include <QStringList>
#include <stdexcept>
#include <utility>

#include "account_fixture.h"
#include "account_situation.h"
#include "connection/connection_control.h"
#include "connection/connection_watch.h"
#include "connection/handshake_check.h"
#include "fake_process_runner.h"
#include "flows/foreground_return.h"
#include "flows/screen_startup.h"
#include "platform/qt/qt_app_lifecycle.h"
#include "store/store_keys.h"

namespace tarvolo::testing {

// The connection's operations wired as the application wires them, over
// the account fixture. The panel offers no configuration until `offer`.
class ConnectionFixture : public AccountFixture {
 protected:
  ConnectionFixture() {
    tunnel.pairs = {{QStringLiteral("PRIV="), QStringLiteral("PUB=")}};
    models.subscription.hasSub = true;
    offer({});
  }
  void TearDown() override {
    startup.dispose();  // no watch tick after the test
    AccountFixture::TearDown();
  }

  // The configuration text the panel issues for server `id`, with the
  // private key filled in.
  static QString configOf(const QString& id) {
    return QStringLiteral("[Interface]\nPrivateKey = PRIV=\n# %1\n").arg(id);
  }
  // The panel answers every configuration request with one configuration
  // per server in `ids` (each named "Name <id>"), in that order.
  void offer(QStringList ids) {
    panel.script = [ids](const ScriptedPanel::Request&) {
      Json servers = Json::array();
      for (const QString& id : ids) {
        servers.push_back({{"server_id", id.toStdString()},
                           {"name", ("Name " + id).toStdString()},
                           {"config", QStringLiteral("[Interface]\nPrivateKey = "
                                                     "__CLIENT_PRIVATE_KEY__\n# %1\n")
                                          .arg(id)
                                          .toStdString()}});
      }
      return Json{{"ok", true}, {"servers", servers}};
    };
  }
  // Stores the intended connection as a verified connect leaves it.
  void storeIntent(bool connected, const QString& config = QString()) {
    runTask(store->setBool(store_keys::kLastConnected, connected));
    if (!config.isEmpty()) bridge.keepForRestore(config);
  }
  // Runs `task` to its end on the virtual clock in 10 ms steps (at most
  // 2 minutes) and gives the virtual time it took; its failure is thrown.
  Milliseconds timeOf(QCoro::Task<void> task) {
    const WallTime began = clock.now();
    auto probe = startTask(std::move(task));
    for (int step = 0; step < 12000 && !probe->done; ++step) clock.advance(Milliseconds(10));
    if (!probe->done) throw std::runtime_error("the operation did not end within 2 minutes");
    probe->get();
    return std::chrono::duration_cast<Milliseconds>(clock.now() - began);
  }
  std::pair<QString, QString> status() const { return {state->statusTitle(), state->statusText()}; }
  // The tunnel calls of one kind ("start"), with their times.
  QStringList callsOf(const QString& kind) const {
    return tunnel.calls.filter(QRegularExpression(QStringLiteral("^%1@").arg(kind)));
  }

  FakeProcessRunner processes{clock,
                              [](const ProcessRequest&) { return FakeProcessRunner::exited(0); }};
  QtAppLifecycle lifecycle;
  HandshakeCheck handshake{bridge, clock};
  ConnectionWatch watch{
      {*state, models.connection, run, bridge, clock, handshake, configs, storeOpener()}};
  ConnectionControl control{{*state, models.connection, run, bridge, clock, processes, handshake,
                             configs, watch, metadata, storeOpener(),
                             [this] { subscription.trialWaitDone(); }}};
  ForegroundReturn foreground{{*state, run, control, watch, subscription, servers}};
  ScreenStartup startup{{*state, session, run, bridge, clock, lifecycle, control, watch, foreground,
                         subscription, servers, metadata, storeOpener()}};
};

// The status pairs the tests expect.
inline const std::pair<QString, QString> kIdleSubscribed{QStringLiteral("اشتراک فعال است"),
                                                         QStringLiteral("برای اتصال آمادهاید.")};
inline const std::pair<QString, QString> kConnectFailed{
    QStringLiteral("اتصال ناموفق"),
    QStringLiteral("مسیر اتصال پیدا نشد؛ اینترنت را بررسی کنید و دوباره تلاش کنید.")};
inline const std::pair<QString, QString> kNoInternet{
    QStringLiteral("اینترنت فعال نیست"),
    QStringLiteral("تونل بسته شد؛ پس از برگشت اینترنت دوباره متصل شوید.")};
inline const std::pair<QString, QString> kRecovering{
    QStringLiteral("در حال بازیابی اتصال"),
    QStringLiteral("اختلال کوتاه شناسایی شد؛ اتصال بهصورت خودکار بازیابی میشود...")};
inline const std::pair<QString, QString> kRecoveryFailed{
    QStringLiteral("اتصال قطع شد"),
    QStringLiteral("مسیر سالمی پیدا نشد؛ پس از بررسی اینترنت دوباره متصل شوید.")};
inline std::pair<QString, QString> connectedTo(const QString& name) {
  return {QStringLiteral("اتصال برقرار است"), QStringLiteral("متصل به ") + name};
}

}  // namespace tarvolo::testing
