/*
 * Checks which account the connection's key pair belongs to and when a new pair is made. The tests
 * script the pairs the tunnel hands out, ask for the keys, then read the store or the tunnel's
 * call log to see what was kept. Writing to the store or to the sign-in model is how a test
 * switches accounts.
 */
#include "account/account_keys.h"

#include <gtest/gtest.h>

#include "account_fixture.h"
#include "account_situation.h"
#include "failure_text.h"
#include "store/store_keys.h"

namespace tarvolo::testing {
namespace {

namespace keys = store_keys;

class AccountKeysTest : public AccountFixture {
 protected:
  void SetUp() override {
    // The two pairs differ, so the public key returned tells whether the first pair was reused or
    // a second one was made.
    tunnel.pairs = {{QStringLiteral("private-1"), QStringLiteral("public-1")},
                    {QStringLiteral("private-2"), QStringLiteral("public-2")}};
  }
  QString publicKey() { return runTask(keys.keys()).publicKey; }
  int pairsMade() const { return int(tunnel.calls.filter(QStringLiteral("keypair")).size()); }
};

TEST_F(AccountKeysTest, TheAccountKeyIsTheNumberElseTheFieldElseDefault) {
  EXPECT_EQ(keys.currentAccountKey(), QStringLiteral("default"));
  // The sign-in model is still empty here, so the field's text counts, with the spaces around it
  // dropped.
  state->mobileInput->setText(QStringLiteral("  09120000001 "));
  EXPECT_EQ(keys.currentAccountKey(), QStringLiteral("09120000001"));
  models.signIn.mobile = QStringLiteral("09120000002");
  EXPECT_EQ(keys.currentAccountKey(), QStringLiteral("09120000002"));
}

TEST_F(AccountKeysTest, OnePairPerAccountKeptForItAndReplacedForAnother) {
  // Before `::` the name `keys` finds the namespace alias; in `keys.keys()` it is the fixture's
  // member.
  runTask(store->setString(keys::kCurrentAccountKey, QStringLiteral("user-7")));
  EXPECT_EQ(publicKey(), QStringLiteral("public-1"));
  EXPECT_EQ(publicKey(), QStringLiteral("public-1"));
  EXPECT_EQ(pairsMade(), 1);
  auto reopened = openTestStore(dir);
  EXPECT_EQ(reopened->getString(keys::kWgAccountKey), QStringLiteral("user-7"));
  EXPECT_EQ(reopened->getString(keys::kWgPrivateKey), QStringLiteral("private-1"));
  {
    // Closed before the next write: Windows replaces no file another handle
    // holds open.
    QFile file(testStorePath(dir));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("private-1"));  // protected at rest
  }

  // The stored pair is marked for user-7, so it no longer matches and the second scripted pair
  // takes its place.
  runTask(store->setString(keys::kCurrentAccountKey, QStringLiteral("user-8")));
  EXPECT_EQ(publicKey(), QStringLiteral("public-2"));
  EXPECT_EQ(pairsMade(), 2);
  EXPECT_EQ(store->getString(keys::kWgAccountKey), QStringLiteral("user-8"));
}

TEST_F(AccountKeysTest, WithoutAStoredAccountTheRunningSignInNamesIt) {
  models.signIn.mobile = QStringLiteral("09121234567");
  EXPECT_EQ(publicKey(), QStringLiteral("public-1"));
  EXPECT_EQ(store->getString(keys::kWgAccountKey), QStringLiteral("09121234567"));
  runTask(store->remove(keys::kWgPublicKey));  // a missing half makes a new pair
  EXPECT_EQ(publicKey(), QStringLiteral("public-2"));
}

TEST_F(AccountKeysTest, AnEmptyKeyFailsAndTheToolsFailurePassesThrough) {
  tunnel.pairs = {{QStringLiteral("private-1"), QString()}};
  EXPECT_EQ(failureOf([&] { runTask(keys.keys()); }), QStringLiteral("کلید اتصال ساخته نشد."));
  // The private half was not empty, yet it is not stored without its public half.
  EXPECT_FALSE(store->getString(keys::kWgPrivateKey).has_value());
  // The single scripted pair is used up, so this failure comes from the tunnel, and its text
  // arrives unchanged.
  EXPECT_EQ(failureOf([&] { runTask(keys.keys()); }), QStringLiteral("wg.exe was not found"));
}

}  // namespace
}  // namespace tarvolo::testing
