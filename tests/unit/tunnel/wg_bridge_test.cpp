#include "tunnel/wg_bridge.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "platform/failure.h"
#include "task_runner.h"
#include "test_store.h"

namespace tarvolo::testing {
namespace {

using Json = nlohmann::ordered_json;

// Records what reaches the platform's tunnel.
class RecordingBackend final : public TunnelBackend {
 public:
  QCoro::Task<void> start(QString config, QStringList rules) override {
    starts.push_back({config, rules});
    co_return;
  }
  QCoro::Task<void> stop() override { co_return; }
  QCoro::Task<bool> isUp() override { co_return true; }
  QCoro::Task<KeyPair> keypair() override { co_return KeyPair{}; }
  QCoro::Task<bool> hasRecentHandshake() override { co_return false; }
  QCoro::Task<void> disableBootAutostartIfInstalled(bool required) override {
    requiredFlags.push_back(required);
    throw Failure(QStringLiteral("sc.exe: access denied"));
    co_return;
  }
  std::vector<std::pair<QString, QStringList>> starts;
  std::vector<bool> requiredFlags;
};

class WgBridgeTest : public ::testing::Test {
 protected:
  std::shared_ptr<LocalStore> openStore() { return openTestStore(m_dir); }
  void storeText(const QString& key, const QString& value) {
    runTask(openStore()->setString(key, value));
  }
  QStringList restored() {
    WgBridge bridge(backend);
    bridge.restoreWindowsPolicy(*openStore());
    return bridge.bypassRules();
  }

  RecordingBackend backend;

 private:
  QTemporaryDir m_dir;
};

TEST_F(WgBridgeTest, ARuleListKeepsEveryNonEmptyTextInOrder) {
  EXPECT_EQ(WgBridge::ruleList(Json::parse(R"([" .ir ", "", "10.0.0.0/8", 5, ".ir", "  "])")),
            QStringList({".ir", "10.0.0.0/8", "5", ".ir"}));
}

TEST_F(WgBridgeTest, RestoringReadsTheStoredRules) {
  struct Case {
    const char* name;
    std::optional<QString> rules;
    std::optional<QString> suffixes;
    QStringList expected;
  };
  const Case cases[] = {
      {"nothing stored", {}, {}, {".ir"}},
      {"empty list", "[]", {}, {}},
      {"not JSON", "[.ir", {}, {".ir"}},
      {"an object", R"({"a":1})", {}, {".ir"}},
      {"earlier version's key", {}, R"([".ir", "game.example.com"])", {".ir", "game.example.com"}},
      {"rules win", R"(["10.0.0.0/8"])", R"([".ir"])", {"10.0.0.0/8"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    runTask(openStore()->remove(WgBridge::kStoredRulesKey));
    runTask(openStore()->remove(WgBridge::kStoredSuffixesKey));
    if (c.rules) storeText(WgBridge::kStoredRulesKey, *c.rules);
    if (c.suffixes) storeText(WgBridge::kStoredSuffixesKey, *c.suffixes);
    EXPECT_EQ(restored(), c.expected);
  }
}

TEST_F(WgBridgeTest, APolicyReplyReplacesAndStoresTheRules) {
  struct Case {
    const char* name;
    const char* policy;
    QStringList expected;
  };
  const Case cases[] = {
      {"rules", R"({"bypass_rules":[" .ir ","","10.0.0.0/8",5]})", {".ir", "10.0.0.0/8", "5"}},
      {"null rules use suffixes",
       R"({"bypass_rules":null,"bypass_suffixes":[".ir",".example"]})",
       {".ir", ".example"}},
      {"empty rules win", R"({"bypass_rules":[],"bypass_suffixes":[".ir"]})", {}},
      {"neither member", R"({})", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WgBridge bridge(backend);
    runTask(bridge.applyWindowsPolicy(Json::parse(c.policy), *openStore()));
    EXPECT_EQ(bridge.bypassRules(), c.expected);
    EXPECT_EQ(restored(), c.expected);
  }
}

TEST_F(WgBridgeTest, AReplyWithoutAPolicyObjectKeepsTheRules) {
  WgBridge bridge(backend);
  runTask(
      bridge.applyWindowsPolicy(Json::parse(R"({"bypass_rules":["10.0.0.0/8"]})"), *openStore()));
  for (const char* value : {"null", "[1]", "\"windows\""}) {
    runTask(bridge.applyWindowsPolicy(Json::parse(value), *openStore()));
    EXPECT_EQ(bridge.bypassRules(), QStringList({"10.0.0.0/8"}));
  }
  EXPECT_EQ(restored(), QStringList({"10.0.0.0/8"}));
}

TEST_F(WgBridgeTest, ARuleMemberThatIsNotAnArrayFailsAndChangesNothing) {
  WgBridge bridge(backend);
  EXPECT_THROW(runTask(bridge.applyWindowsPolicy(Json::parse(R"({"bypass_rules":".ir,.com"})"),
                                                 *openStore())),
               Failure);
  EXPECT_THROW(
      runTask(bridge.applyWindowsPolicy(Json::parse(R"({"bypass_suffixes":{}})"), *openStore())),
      Failure);
  EXPECT_EQ(bridge.bypassRules(), QStringList({".ir"}));
  EXPECT_FALSE(openStore()->getString(WgBridge::kStoredRulesKey));
}

TEST_F(WgBridgeTest, AStartUsesTheRulesInForceWhenItIsCalled) {
  WgBridge bridge(backend);
  runTask(bridge.start(QStringLiteral("[Interface]")));
  runTask(bridge.applyWindowsPolicy(Json::parse(R"({"bypass_rules":[]})"), *openStore()));
  runTask(bridge.start(QStringLiteral("[Interface]")));
  ASSERT_EQ(backend.starts.size(), 2u);
  EXPECT_EQ(backend.starts[0].second, QStringList({".ir"}));
  EXPECT_EQ(backend.starts[1].second, QStringList());
}

TEST_F(WgBridgeTest, NormalisingTheBootPolicyNeverFails) {
  WgBridge bridge(backend);
  runTask(bridge.normalizeWindowsBootPolicy());
  EXPECT_EQ(backend.requiredFlags, std::vector<bool>({false}));
}

}  // namespace
}  // namespace tarvolo::testing
