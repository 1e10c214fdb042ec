#include "panel/panel_replies.h"

#include <gtest/gtest.h>

#include "platform/failure.h"

namespace tarvolo::testing {
namespace {

using Json = nlohmann::ordered_json;
namespace replies = panel_replies;

TEST(PanelReplies, IntegerAndFloatingPointRules) {
  struct Case {
    const char* json;  // the member's value; "absent" for none
    qint64 integer;
    double floating;
  };
  const Case cases[] = {
      {"absent", 0, 0},
      {"null", 0, 0},
      {"1073741824", 1073741824, 1073741824},
      {"\"1073741824\"", 1073741824, 1073741824},
      {"5.9", 5, 5.9},
      {"-5.9", -5, -5.9},
      {"\"12.5\"", 0, 12.5},
      {"\"\"", 0, 0},
      {"\"123\"", 123, 123},
      {"true", 0, 0},
      {"[1]", 0, 0},
      {"1e300", 0, 1e300},
      {"18446744073709551615", 0, 18446744073709551615.0},
      {"\"nan\"", 0, 0},
      {"\"inf\"", 0, 0},
  };
  for (const Case& c : cases) {
    const bool absent = QByteArray(c.json) == "absent";
    const Json value = absent ? Json() : Json::parse(c.json);
    EXPECT_EQ(replies::integer(absent ? nullptr : &value), c.integer) << c.json;
    EXPECT_DOUBLE_EQ(replies::number(absent ? nullptr : &value), c.floating) << c.json;
  }
}

TEST(PanelReplies, AnAccountsQuota) {
  const replies::QuotaInfo quota =
      replies::account(Json::parse(R"({"ok":true,"quota":{"limit_bytes":"1073741824",
          "used_bytes":5.9,"percent":"12.5","exceeded":"true"}})"))
          .quota;
  EXPECT_TRUE(quota.given);
  EXPECT_EQ(quota.limitBytes, 1073741824);
  EXPECT_EQ(quota.usedBytes, 5);
  EXPECT_EQ(quota.remainingBytes, 0);
  EXPECT_EQ(quota.percent, 12.5);
  EXPECT_FALSE(quota.exceeded);  // only the JSON value true
  EXPECT_FALSE(replies::account(Json::parse(R"({"ok":true,"quota":{}})")).quota.given);
  EXPECT_FALSE(replies::account(Json::parse(R"({"ok":true})")).quota.given);
}

// A refusal is read for what its handling uses: a member of the wrong type
// elsewhere does not turn it into a failure.
TEST(PanelReplies, ARefusalReadsOnlyWhatItsHandlingUses) {
  const replies::LoginReply login =
      replies::login(Json::parse(R"({"ok":false,"message":"no","user":"x","app":[1]})"));
  EXPECT_FALSE(login.ok);
  EXPECT_EQ(login.message, QStringLiteral("no"));

  const replies::AccountReply unauthorized =
      replies::account(Json::parse(R"({"error":"unauthorized","quota":"x","app":1})"));
  EXPECT_EQ(unauthorized.error, QStringLiteral("unauthorized"));
  EXPECT_THROW(replies::account(Json::parse(R"({"error":"quota_exceeded","quota":"x"})")), Failure);
  const replies::AccountReply exceeded = replies::account(
      Json::parse(R"({"error":"quota_exceeded","trial_allowed":true,"quota":{"used_bytes":7}})"));
  EXPECT_TRUE(exceeded.trialAllowed);
  EXPECT_EQ(exceeded.quota.usedBytes, 7);

  EXPECT_EQ(
      replies::configurations(Json::parse(R"({"error":"x","servers":"s","windows":[]})")).message,
      std::nullopt);
}

TEST(PanelReplies, AnAcceptedReplyOfTheWrongShapeFailsAsAWhole) {
  const char* const logins[] = {
      R"({"ok":true,"token":"t","user":"u"})",
      R"({"ok":true,"token":"t","app":[]})",
      R"({"ok":true,"token":"t","app":{"notice":"n"}})",
      R"({"ok":true,"token":"t","app":{"update":1}})",
      R"({"ok":true,"token":"t","subscription":true})",
  };
  for (const char* reply : logins)
    EXPECT_THROW(replies::login(Json::parse(reply)), Failure) << reply;
  EXPECT_THROW(replies::account(Json::parse(R"({"ok":true,"subscription":"s"})")), Failure);
  EXPECT_THROW(replies::trial(Json::parse(R"({"ok":true,"subscription":[]})")), Failure);
  EXPECT_THROW(replies::meta(Json::parse(R"({"ok":true,"app":"a"})")), Failure);
  try {
    replies::configurations(Json::parse(R"({"ok":true,"servers":{"config":"c"}})"));
    ADD_FAILURE() << "a configuration list of the wrong type was taken";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.text(), replies::kNoConfiguration);
  }
}

TEST(PanelReplies, ASignIn) {
  const replies::LoginReply reply = replies::login(Json::parse(R"({"ok":true,"token":"tok",
      "user":{"id":43},"purchase_url":"/buy","has_active_subscription":true,
      "subscription":{"type":"paid","plan_id":7,"end_at":null},
      "app":{"trial_allowed":true,"notice":{"enabled":true,"title":"T"}}})"));
  EXPECT_EQ(reply.token, QStringLiteral("tok"));
  EXPECT_EQ(reply.userId, QStringLiteral("43"));
  EXPECT_EQ(reply.purchaseUrl, QStringLiteral("/buy"));
  EXPECT_TRUE(reply.hasActiveSubscription);
  EXPECT_TRUE(reply.trialAllowed);  // from "app"
  EXPECT_EQ(reply.subscription.source, std::nullopt);
  EXPECT_EQ(reply.subscription.type, QStringLiteral("paid"));
  EXPECT_EQ(reply.subscription.planId, QStringLiteral("7"));
  EXPECT_EQ(reply.subscription.endAt, std::nullopt);
  EXPECT_TRUE(reply.app.given);
  EXPECT_TRUE(reply.app.noticeEnabled);
  EXPECT_EQ(reply.app.noticeTitle, QStringLiteral("T"));
  EXPECT_FALSE(replies::login(Json::parse(R"({"ok":true,"app":{}})")).app.given);
}

TEST(PanelReplies, TheBypassRulesOfAConfigurationReply) {
  struct Case {
    const char* name;
    const char* windows;  // the "windows" member; nullptr: none
    std::optional<QStringList> expected;
  };
  const Case cases[] = {
      {"rules", R"({"bypass_rules":[" .ir ","","10.0.0.0/8",5]})",
       QStringList{".ir", "10.0.0.0/8", "5"}},
      {"null rules use suffixes", R"({"bypass_rules":null,"bypass_suffixes":[".ir",".example"]})",
       QStringList{".ir", ".example"}},
      {"empty rules win", R"({"bypass_rules":[],"bypass_suffixes":[".ir"]})", QStringList{}},
      {"neither member", R"({})", QStringList{}},
      {"no policy", nullptr, std::nullopt},
      {"null policy", "null", std::nullopt},
      {"a list", "[1]", std::nullopt},
      {"a text", "\"windows\"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json reply = Json::parse(R"({"ok":true})");
    if (c.windows) reply["windows"] = Json::parse(c.windows);
    EXPECT_EQ(replies::configurations(reply).bypassRules, c.expected);
  }
  for (const char* windows : {R"({"bypass_rules":".ir,.com"})", R"({"bypass_suffixes":{}})"}) {
    Json reply = Json::parse(R"({"ok":true})");
    reply["windows"] = Json::parse(windows);
    EXPECT_THROW(replies::configurations(reply), Failure) << windows;
  }
}

TEST(PanelReplies, TheConfigurationsWithATextInOrder) {
  const replies::ConfigurationsReply reply = replies::configurations(Json::parse(R"({"ok":true,
      "servers":[{"server_id":"s2","config":"[Interface]\nA"},{"server_id":"s1","config":"  "},
                 "x",{"server_id":"de","name":"Frankfurt","exit_ip":"198.18.0.9","config":"B"}],
      "available_servers":[{"server_id":"s1"},{"server_id":""},{"server_id":"s1"},{"id":"s4"}]})"));
  ASSERT_EQ(reply.configs.size(), 2);
  EXPECT_EQ(reply.configs[0].serverName, QStringLiteral("Server 2"));
  EXPECT_EQ(reply.configs[1].serverName, QStringLiteral("Frankfurt"));
  EXPECT_EQ(reply.configs[1].exitIp, QStringLiteral("198.18.0.9"));
  EXPECT_EQ(reply.availableServers, QList<ServerChoice>({{"s1", "Server 1"}}));
  EXPECT_TRUE(replies::configurations(Json::parse(R"({"ok":true})")).configs.isEmpty());
}

}  // namespace
}  // namespace tarvolo::testing
