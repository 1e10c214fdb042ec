#include "account/tunnel_configs.h"

#include <gtest/gtest.h>

#include "account_fixture.h"
#include "account_situation.h"
#include "failure_text.h"
#include "store/store_keys.h"

namespace tarvolo::testing {
namespace {

namespace keys = store_keys;
using Json = nlohmann::ordered_json;

class TunnelConfigsTest : public AccountFixture {
 protected:
  void SetUp() override {
    tunnel.pairs = {{QStringLiteral("PRIV+key="), QStringLiteral("PUB+key=")}};
    models.serverChoice.selectedServer = QStringLiteral("s2");
    models.serverChoice.selectedMode = QStringLiteral("udp");
  }
  void answer(const char* json) {
    const Json reply = Json::parse(json);
    panel.script = [reply](const ScriptedPanel::Request&) { return reply; };
  }
  QString failure() {
    return failureOf([&] { runTask(configs.fetchConfigs()); });
  }
};

TEST_F(TunnelConfigsTest, ConfigurationsGetThePrivateKeyAndTheAnswerItsEffects) {
  answer(R"({"ok":true,
    "available_servers":[{"server_id":"s1"},{"server_id":"s2"}],
    "windows":{"bypass_rules":[".ir","10.0.0.0/8"]},
    "servers":[
      {"server_id":"s2","name":"Fast","exit_ip":"198.18.5.5",
       "config":"[Interface]\nPrivateKey = __CLIENT_PRIVATE_KEY__\n# again __CLIENT_PRIVATE_KEY__\n"},
      {"server_id":"s1","config":"  \n "},
      "junk",
      {"server_id":"s1","config":"[Interface]\nPrivateKey = fixed\n"}]})");
  const QList<ServerTunnelConfig> got = runTask(configs.fetchConfigs());
  ASSERT_EQ(got.size(), 2);
  EXPECT_EQ(got[0].serverId, QStringLiteral("s2"));
  EXPECT_EQ(got[0].serverName, QStringLiteral("Server 2"));
  EXPECT_EQ(got[0].exitIp, QStringLiteral("198.18.5.5"));
  EXPECT_EQ(got[0].config,
            QStringLiteral("[Interface]\nPrivateKey = PRIV+key=\n# again PRIV+key=\n"));
  EXPECT_EQ(got[1].config, QStringLiteral("[Interface]\nPrivateKey = fixed\n"));

  ASSERT_EQ(panel.requests.size(), 1u);
  EXPECT_EQ(panel.requests[0].bearer, QStringLiteral("token-1"));
  EXPECT_EQ(
      panel.requests[0].body.dump(),
      R"({"token":"token-1","public_key":"PUB+key=","selected_server":"s2","ui_mode":"udp"})");
  EXPECT_EQ(state->serverChoice().servers.size(), 2);
  EXPECT_EQ(bridge.bypassRules(), QStringList({".ir", "10.0.0.0/8"}));
  EXPECT_EQ(store->getString(WgBridge::kStoredRulesKey), QStringLiteral(R"([".ir","10.0.0.0/8"])"));
}

TEST_F(TunnelConfigsTest, AnAnswerWithoutServersOrPolicyGivesNothingAndKeepsThePolicy) {
  runTask(bridge.applyBypassRules({QStringLiteral("bank.com")}, *store));
  answer(R"({"ok":true})");
  EXPECT_TRUE(runTask(configs.fetchConfigs()).isEmpty());
  EXPECT_EQ(bridge.bypassRules(), QStringList({"bank.com"}));
  answer(R"({"ok":true,"servers":null})");
  EXPECT_TRUE(runTask(configs.fetchConfigs()).isEmpty());
}

TEST_F(TunnelConfigsTest, RefusalsAndFailures) {
  struct Case {
    const char* name;
    const char* answer;  // nullptr: the panel cannot be reached
    const char* failure;
  };
  // A refusal shows the panel's message if it has one and a fixed text otherwise. "ok" must be the
  // boolean true: the string "true" is refused even beside a valid empty list.
  const Case cases[] = {
      {"refused with a message", R"({"ok":false,"error":"quota_exceeded","message":"حجم تمام شد"})",
       "حجم تمام شد"},
      {"refused without one", R"({"ok":false,"error":"blocked"})", "کانفیگ دریافت نشد"},
      {"ok is not true", R"({"ok":"true","servers":[]})", "کانفیگ دریافت نشد"},
      {"servers of another type", R"({"ok":true,"servers":{"s1":"x"}})", "کانفیگ دریافت نشد"},
      {"unreachable", nullptr, "connection refused"},
  };
  for (const Case& c : cases) {
    if (c.answer) {
      answer(c.answer);
    } else {
      panel.script = [](const ScriptedPanel::Request&) -> Json {
        throw Failure(QStringLiteral("connection refused"));
      };
    }
    EXPECT_EQ(failure(), QString::fromUtf8(c.failure)) << c.name;
    // Unlike "unauthorized", none of these answers ends the session.
    EXPECT_TRUE(state->signedIn()) << c.name;
  }
}

TEST_F(TunnelConfigsTest, AnEndedSessionSignsOutFirst) {
  runTask(store->setString(keys::kToken, QStringLiteral("token-1")));
  runTask(store->setString(keys::kSelectedServer, QStringLiteral("s2")));
  answer(R"({"ok":false,"error":"unauthorized","message":"ignored"})");
  auto probe = startTask(configs.fetchConfigs());
  // The hard stop waits 220 ms after its first stop and 250 ms after its second, 470 in all.
  clock.advance(Milliseconds(470));  // the hard stop's passes and last wait
  ASSERT_TRUE(probe->done);
  EXPECT_EQ(failureOf([&] { probe->get(); }),
            QStringLiteral("نشست منقضی شده است. دوباره وارد شوید."));
  EXPECT_FALSE(state->signedIn());
  EXPECT_FALSE(store->getString(keys::kToken).has_value());
  EXPECT_FALSE(store->getString(keys::kWgPrivateKey).has_value());
  // The server choice outlives the sign-out, while the token and the private key do not.
  EXPECT_EQ(store->getString(keys::kSelectedServer), QStringLiteral("s2"));
  EXPECT_TRUE(tunnel.calls.contains(QStringLiteral("stop@0")));
}

TEST_F(TunnelConfigsTest, SignedOutAsksNothing) {
  // An empty token means signed out, and the refusal comes before any request or tunnel call.
  session.setToken({});
  EXPECT_EQ(failure(), QStringLiteral("ابتدا وارد شوید."));
  EXPECT_TRUE(panel.requests.empty());
  EXPECT_TRUE(tunnel.calls.isEmpty());
}

}  // namespace
}  // namespace tarvolo::testing
