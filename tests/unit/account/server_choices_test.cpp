#include "account/server_choices.h"

#include <gtest/gtest.h>

#include "account_fixture.h"
#include "account_situation.h"
#include "store/store_keys.h"

namespace tarvolo::testing {
namespace {

using namespace std::chrono_literals;
namespace keys = store_keys;
using Json = nlohmann::ordered_json;

TEST(ServerRecords, DisplayNames) {
  struct Case {
    const char* id;
    const char* name;
    const char* shown;
  };
  // The id decides first: it is trimmed and compared without regard to case, so " S2 " with no
  // name is Server 2, and s1 ignores the name Frankfurt. For another id the trimmed name is shown,
  // or the word Server when the name is blank. With neither id nor name the result is empty.
  const Case cases[] = {
      {"s1", "Frankfurt", "Server 1"},
      {" S2 ", "", "Server 2"},
      {"s3", "x", "Server 3"},
      {"AUTO", "Fastest", "Auto"},
      {"x9", "  Tehran  ", "Tehran"},
      {"x9", "  ", "Server"},
      {"", "  ", ""},
      {"", "Named", "Named"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(serverDisplayName(QString::fromUtf8(c.id), QString::fromUtf8(c.name)),
              QString::fromUtf8(c.shown))
        << c.id << "/" << c.name;
  }
}

TEST(ServerRecords, ServerAndConfigurationObjects) {
  struct Case {
    const char* json;
    ServerChoice server;
  };
  // server_name comes before name, and a null there falls through to name. A numeric id becomes
  // text. The id is stored as received, so " x " keeps its spaces. A value that is not an object
  // gives an empty record instead of an error.
  const Case cases[] = {
      {R"({"server_id":7})", {"7", "7"}},
      {R"({"server_id":"x9","server_name":"  "})", {"x9", "Server"}},
      {R"({"server_id":"x9","server_name":null,"name":"Berlin"})", {"x9", "Berlin"}},
      {R"({"server_id":"s1","server_name":"Other"})", {"s1", "Server 1"}},
      {R"({"server_id":" x ","name":"n"})", {" x ", "n"}},
      {R"({"name":"orphan"})", {"", "orphan"}},
      {R"([1,2])", {"", ""}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ServerChoice::fromJson(Json::parse(c.json)), c.server) << c.json;
  }
  const ServerTunnelConfig config = ServerTunnelConfig::fromJson(Json::parse(
      R"({"server_id":"s2","name":"Fast","exit_ip":"198.18.5.5","config":"[Interface]"})"));
  EXPECT_EQ(config.serverId, QStringLiteral("s2"));
  EXPECT_EQ(config.serverName, QStringLiteral("Server 2"));
  EXPECT_EQ(config.exitIp, QStringLiteral("198.18.5.5"));
  EXPECT_EQ(config.config, QStringLiteral("[Interface]"));
  const ServerTunnelConfig bare =
      ServerTunnelConfig::fromJson(Json::parse(R"({"server_id":"s1","exit_ip":null})"));
  EXPECT_TRUE(bare.exitIp.isEmpty() && bare.config.isEmpty());
}

class ServerChoicesTest : public AccountFixture {
 protected:
  QList<ServerChoice> cached() {
    auto reopened = openTestStore(dir);
    const auto text = reopened->getString(keys::kCachedAvailableServers);
    if (!text) return {};
    return serverListFromJson(Json::parse(text->toStdString()));
  }
};

TEST_F(ServerChoicesTest, AnOfferedListReplacesTheServersAndIsCached) {
  servers.applyAvailableServers(serverListFromJson(Json::parse(
      R"([{"server_id":"s2","name":"Fast"},{"server_id":"s2","server_name":"Other"},"junk",{"name":"no id"},
          {"server_id":"x9","server_name":"Tabriz"},{"server_id":"s1"}])")));
  const QList<ServerChoice> expected = {{"s2", "Server 2"}, {"x9", "Tabriz"}, {"s1", "Server 1"}};
  EXPECT_EQ(state->serverChoice().servers, expected);
  settle();
  EXPECT_EQ(cached(), expected);
  EXPECT_EQ(
      openTestStore(dir)->getString(keys::kCachedAvailableServers),
      QStringLiteral(
          R"([{"server_id":"s2","server_name":"Server 2"},{"server_id":"x9","server_name":"Tabriz"},)"
          R"({"server_id":"s1","server_name":"Server 1"}])"));

  // Nothing usable: the list and the cache stay.
  for (const char* nothing :
       {"null", "{}", R"("s1")", "[]", R"([{"name":"x"},{"server_id":null}])"}) {
    servers.applyAvailableServers(serverListFromJson(Json::parse(nothing)));
    settle();
    EXPECT_EQ(state->serverChoice().servers, expected) << nothing;
    EXPECT_EQ(cached(), expected) << nothing;
  }
}

TEST_F(ServerChoicesTest, AChosenServerNoLongerOfferedFallsBackToAutomatic) {
  models.serverChoice.selectedServer = QStringLiteral("s3");
  runTask(store->setString(keys::kSelectedServer, QStringLiteral("s3")));
  servers.applyAvailableServers(
      serverListFromJson(Json::parse(R"([{"server_id":"s1"},{"server_id":"s3"}])")));
  settle();
  EXPECT_EQ(state->serverChoice().selectedServer, QStringLiteral("s3"));
  servers.applyAvailableServers(
      serverListFromJson(Json::parse(R"([{"server_id":"s1"},{"server_id":"s2"}])")));
  EXPECT_EQ(state->serverChoice().selectedServer, QStringLiteral("auto"));
  settle();
  EXPECT_EQ(openTestStore(dir)->getString(keys::kSelectedServer), QStringLiteral("auto"));

  // "auto" is never reset, and an empty list is no reason to.
  models.serverChoice.selectedServer = QStringLiteral("auto");
  servers.applyAvailableServers(serverListFromJson(Json::parse(R"([{"server_id":"s9"}])")));
  EXPECT_EQ(state->serverChoice().selectedServer, QStringLiteral("auto"));
}

TEST_F(ServerChoicesTest, TheCachedListIsTakenOnlyWhenUsable) {
  struct Case {
    const char* stored;
    qsizetype servers;
  };
  const Case cases[] = {
      {R"([{"server_id":"s1","server_name":"Server 1"},{"server_id":"x","server_name":"Y"}])", 2},
      {"  ", 0},
      {"not json", 0},
      {R"({"server_id":"s1"})", 0},
      {R"([{"server_name":"no id"}])", 0},
  };
  for (const Case& c : cases) {
    models.serverChoice.servers.clear();
    runTask(store->setString(keys::kCachedAvailableServers, QString::fromUtf8(c.stored)));
    servers.loadCachedServers(*store);
    EXPECT_EQ(state->serverChoice().servers.size(), c.servers) << c.stored;
  }
}

TEST_F(ServerChoicesTest, TheRefreshAsksAgainAfter1400msWhenFewerThanThreeCame) {
  tunnel.pairs = {{QStringLiteral("private-1"), QStringLiteral("public-1")}};
  struct Case {
    const char* name;
    std::vector<Json> answers;  // per attempt; a null answer is a transport failure
    size_t requests;
    qsizetype servers;
  };
  const Json two =
      Json::parse(R"({"ok":true,"available_servers":[{"server_id":"s1"},{"server_id":"s2"}]})");
  const Json three = Json::parse(
      R"({"ok":true,"available_servers":[{"server_id":"s1"},{"server_id":"s2"},{"server_id":"s3"}]})");
  const Json refused = Json::parse(R"({"ok":false,"error":"blocked"})");
  const Case cases[] = {
      {"three at once", {three}, 1, 3},
      {"two, then three", {two, three}, 2, 3},
      {"refused, then two", {refused, two}, 2, 2},
      {"failed, then failed", {Json(), Json()}, 2, 0},
      {"two, then failed", {two, Json()}, 2, 2},
  };
  for (const Case& c : cases) {
    models.serverChoice.servers.clear();
    panel.requests.clear();
    std::vector<Json> answers = c.answers;
    panel.script = [&answers](const ScriptedPanel::Request&) {
      Json answer = answers.front();
      answers.erase(answers.begin());
      if (answer.is_null()) throw Failure(QStringLiteral("connection refused"));
      return answer;
    };
    auto probe = startTask(servers.refreshServerChoices());
    clock.advance(1399ms);
    EXPECT_EQ(panel.requests.size(), 1u) << c.name;
    clock.advance(1ms);
    EXPECT_TRUE(probe->done) << c.name;
    EXPECT_NO_THROW(probe->get()) << c.name;
    EXPECT_EQ(panel.requests.size(), c.requests) << c.name;
    EXPECT_EQ(state->serverChoice().servers.size(), c.servers) << c.name;
  }
  const ScriptedPanel::Request& asked = panel.requests.front();
  EXPECT_EQ(asked.path, QStringLiteral("/api/wireguard-config"));
  EXPECT_EQ(asked.bearer, QStringLiteral("token-1"));
  EXPECT_EQ(
      asked.body.dump(),
      R"({"token":"token-1","public_key":"public-1","validate_only":true,"selected_server":"auto"})");
  EXPECT_EQ(tunnel.calls.filter(QStringLiteral("keypair")).size(), 1);  // the pair is kept
}

TEST_F(ServerChoicesTest, NoRefreshWhileSignedOut) {
  // Signed out, the refresh ends before it asks the tunnel for a key pair.
  session.setToken({});
  runTask(servers.refreshServerChoices());
  EXPECT_TRUE(panel.requests.empty());
  EXPECT_TRUE(tunnel.calls.isEmpty());
}

}  // namespace
}  // namespace tarvolo::testing
