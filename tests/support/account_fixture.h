#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>

#include "account/account_keys.h"
#include "account/app_metadata.h"
#include "account/local_sign_out.h"
#include "account/server_choices.h"
#include "account/sign_in.h"
#include "account/subscription.h"
#include "account/tunnel_configs.h"
#include "connection/connection_run.h"
#include "connection/connection_status.h"
#include "scripted_panel.h"
#include "scripted_tunnel.h"
#include "state/screen_models.h"
#include "task_runner.h"
#include "test_store.h"
#include "virtual_clock.h"

namespace tarvolo::testing {

// A browser that only notes the pages it is asked to open.
class RecordingBrowser final : public UrlLauncher {
 public:
  QCoro::Task<bool> open(QUrl url) override {
    opened << url.toString();
    co_return true;
  }
  QStringList opened;
};

// The account's operations wired as the application wires them, on a
// virtual clock, a scripted panel, a scripted tunnel and a real store in a
// temporary folder. The screen state is attached and signed in.
class AccountFixture : public ::testing::Test {
 protected:
  using Json = nlohmann::ordered_json;
  static inline const QString kSite = QStringLiteral("https://site.example");

  AccountFixture() {
    state->attach();
    session.setToken(QStringLiteral("token-1"));
  }

  // Work a test left running (a server refresh waiting for its second
  // attempt) ends while everything it uses still exists.
  void TearDown() override { clock.advance(Milliseconds(60000)); }

  StoreOpener storeOpener() {
    return [this]() -> QCoro::Task<std::shared_ptr<LocalStore>> {
      std::shared_ptr<LocalStore> shared = store;
      co_return shared;
    };
  }
  // Runs the event loop's due work on the virtual clock without moving it.
  void settle() { clock.advance(Milliseconds(0)); }
  // Runs `task` to its end, moving the virtual clock on in 100 ms steps (at
  // most 20 s); its failure is thrown here.
  void finish(QCoro::Task<void> task) {
    auto probe = startTask(std::move(task));
    for (int step = 0; step < 200 && !probe->done; ++step) clock.advance(Milliseconds(100));
    ASSERT_TRUE(probe->done);
    probe->get();
  }

  QTemporaryDir dir;
  VirtualClock clock;
  std::shared_ptr<LocalStore> store = openTestStore(dir);
  ScreenModels models{kSite};
  std::unique_ptr<HomePageState> state = HomePageState::createState(models);
  ScriptedTunnel tunnel{clock};
  WgBridge bridge{tunnel};
  ScriptedPanel panel;
  // The connection's own bookkeeping, wired into the sign-out as the
  // application wires it.
  AccountSession session{models.signIn};
  ConnectionRun run;
  LocalSignOut signOut{{session, bridge, clock, storeOpener(), [this] { run.stopWatch(); },
                        [this] { forgetConnection(models.connection, *state, run); },
                        [this] { subscription.clear(); }}};
  AccountKeys keys{{*state, bridge, storeOpener()}};
  ServerChoices servers{{*state, models.serverChoice, session, panel, keys, clock, storeOpener()}};
  TunnelConfigs configs{{*state, session, panel, keys, servers, bridge, signOut, storeOpener()}};
  QNetworkAccessManager network;
  // The metadata fetch goes to loopback where nothing listens: it fails at
  // once and never leaves the machine.
  Settings settings = [] {
    Settings loopback;
    loopback.panelBaseUrl = QStringLiteral("https://127.0.0.1:9");
    return loopback;
  }();
  PanelClient metaPanel{network, clock, settings};
  RecordingBrowser browser;
  AppMetadata metadata{*state,
                       models.metadata,
                       session,
                       metaPanel,
                       browser,
                       kSite,
                       [this] { subscription.allowTrial(); }};
  Subscription subscription{{*state, models.subscription, session, panel, keys, servers, signOut,
                             metadata, clock, kSite, storeOpener()}};
  int disconnects = 0;
  SignIn signIn{{*state, models.signIn, session, panel, keys, signOut, subscription, servers,
                 metadata, kSite, storeOpener(), [this]() -> QCoro::Task<void> {
                   ++disconnects;
                   co_return;
                 }}};
};

}  // namespace tarvolo::testing
