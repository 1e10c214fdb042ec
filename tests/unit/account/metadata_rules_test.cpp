#include "account/metadata_rules.h"

#include <gtest/gtest.h>

#include "account_situation.h"
#include "platform/failure.h"
#include "qt_printers.h"

namespace tarvolo::metadata_rules {
namespace {

using Json = json_values::Json;
const QString kSite = QStringLiteral("https://site.example");

TEST(AppMeta, VersionComparison) {
  // Against a version of its own, so that the cases hold whatever the
  // program's is; by default against the program's.
  const QString current = QStringLiteral("1.1.29");
  const std::pair<const char*, bool> cases[] = {
      {"1.1.30", true},   {"1.2", true},     {"1.1.29.1", true}, {"1.1.29+7", false},
      {"1.1", false},     {"1.0.99", false}, {"v1.1.29", false}, {"", false},
      {"2.0-beta", true}, {"1.1.29", false}, {"1.1.3a0", true},  {"x.y.z", false},
  };
  for (const auto& [version, newer] : cases) {
    EXPECT_EQ(versionIsNewer(QString::fromUtf8(version), current), newer) << version;
  }
  EXPECT_FALSE(versionIsNewer(QStringLiteral(TARVOLO_VERSION)));
  EXPECT_TRUE(versionIsNewer(QStringLiteral(TARVOLO_VERSION) + QStringLiteral(".1")));
}

TEST(AppMeta, SiteLinks) {
  EXPECT_EQ(absoluteLink(QStringLiteral("https://x.example/a"), kSite),
            QStringLiteral("https://x.example/a"));
  EXPECT_EQ(absoluteLink(QStringLiteral("http://x.example/a"), kSite),
            QStringLiteral("http://x.example/a"));
  EXPECT_EQ(absoluteLink(QStringLiteral("/dl"), kSite), QStringLiteral("https://site.example/dl"));
  EXPECT_EQ(absoluteLink(QStringLiteral("apps/win"), kSite),
            QStringLiteral("https://site.example/tarvolo/apps/win"));

  ScreenModels models{kSite};

  auto state = HomePageState::createState(models);
  EXPECT_EQ(purchaseUrl(*state, QString(), kSite),
            QStringLiteral("https://site.example/tarvolo/app-buy"));
  EXPECT_EQ(
      purchaseUrl(*state, QStringLiteral("a+b/c d!~*'()_.-é"), kSite),
      QStringLiteral("https://site.example/tarvolo/app-buy?token=a%2Bb%2Fc%20d!~*'()_.-%C3%A9"));
}

class ApplyMeta : public ::testing::Test {
 protected:
  void SetUp() override { state->attach(); }
  void apply(const char* json) {
    Json reply = Json::parse(R"({"ok":true})");
    reply["app"] = Json::parse(json);
    // As the application wires the metadata's owner: a trial allowed goes to
    // the subscription's.
    applyMeta(models.metadata, panel_replies::meta(reply).app, kSite, state->signedIn(),
              [this] { models.subscription.trialAllowed = true; });
  }
  ScreenModels models{kSite};
  std::unique_ptr<HomePageState> state = HomePageState::createState(models);
};

TEST_F(ApplyMeta, SetsEveryField) {
  apply(R"({"notice":{"enabled":true,"title":"T","body":"B"},
            "update":{"latest_version":"1.2.0","force":true,"message":"M","download_url":"/dl"},
            "trial_allowed":true,"purchase_url":"buy"})");
  EXPECT_TRUE(state->metadata().noticeEnabled);
  EXPECT_EQ(state->metadata().noticeTitle, QStringLiteral("T"));
  EXPECT_EQ(state->metadata().noticeBody, QStringLiteral("B"));
  EXPECT_EQ(state->metadata().latestVersion, QStringLiteral("1.2.0"));
  EXPECT_TRUE(state->metadata().updateAvailable && state->metadata().forceUpdate);
  EXPECT_EQ(state->metadata().updateMessage, QStringLiteral("M"));
  EXPECT_EQ(state->metadata().downloadUrl, QStringLiteral("https://site.example/dl"));
  EXPECT_TRUE(state->subscription().trialAllowed);
  EXPECT_EQ(state->metadata().purchaseLink, QStringLiteral("https://site.example/tarvolo/buy"));

  // A later answer with no update clears the update; trial stays allowed.
  apply(R"({"notice":{"enabled":"true"},"trial_allowed":false,"downloads_url":"apps/win"})");
  EXPECT_FALSE(state->metadata().noticeEnabled);  // only the JSON value true counts
  EXPECT_EQ(state->metadata().noticeTitle, QStringLiteral("اطلاعیه تارولو"));
  EXPECT_EQ(state->metadata().latestVersion, QStringLiteral(TARVOLO_VERSION));
  EXPECT_FALSE(state->metadata().updateAvailable || state->metadata().forceUpdate);
  EXPECT_EQ(state->metadata().downloadUrl, QStringLiteral("https://site.example/tarvolo/apps/win"));
  EXPECT_TRUE(state->subscription().trialAllowed);
}

TEST_F(ApplyMeta, ForceWithoutANewerVersionAndLinksWhileSignedIn) {
  models.signIn.signedIn = true;
  apply(R"({"update":{"latest_version":")" TARVOLO_VERSION
        R"(","force":true},"purchase_url":"https://elsewhere/buy",
            "notice":{"title":7,"body":null}})");
  EXPECT_FALSE(state->metadata().forceUpdate);
  EXPECT_EQ(state->metadata().purchaseLink,
            QStringLiteral("https://site.example/tarvolo/app-buy"));  // unchanged
  EXPECT_EQ(state->metadata().noticeTitle, QStringLiteral("7"));
  EXPECT_EQ(state->metadata().noticeBody, QString());
  EXPECT_EQ(state->metadata().downloadUrl, QStringLiteral("https://site.example/tarvolo/apps"));
}

TEST_F(ApplyMeta, EmptyObjectChangesNothingAndWrongTypesFail) {
  models.metadata.noticeBody = QStringLiteral("kept");
  apply("{}");
  EXPECT_EQ(state->metadata().noticeBody, QStringLiteral("kept"));
  EXPECT_THROW(apply(R"({"notice":[1]})"), Failure);
  EXPECT_THROW(apply(R"({"update":"1.2"})"), Failure);
  EXPECT_EQ(state->metadata().noticeBody, QStringLiteral("kept"));
}

}  // namespace
}  // namespace tarvolo::metadata_rules
