/*
 * Pins the exact wording of the quota, time-left and end-date texts, then the server tabs that
 * HomePageState builds from its models. The text functions take their input as arguments,
 * including the current time, so the results do not depend on the clock.
 */
#include "state/subscription_texts.h"

#include <gtest/gtest.h>

#include "account_situation.h"
#include "connection_phase.h"
#include "qt_printers.h"
#include "state/home_page_state.h"
#include "state/screen_models.h"

namespace tarvolo::testing {
namespace {

namespace texts = subscription_texts;
constexpr qint64 kGiB = 1073741824;

// Below ten the value is rounded to one decimal and a trailing zero is dropped, so 1.03 gives "1"
// and 9.97 gives "10". From ten up it is rounded to a whole number, with 12.5 going up to 13.
TEST(SubscriptionTexts, GigabytesAreWrittenWholeOrWithOneDecimalBelowTen) {
  const std::pair<double, const char*> cases[] = {
      {0, "0"},    {5, "5"},     {1.5, "1.5"}, {1.03, "1"},   {9.97, "10"}, {12.5, "13"},
      {0.04, "0"}, {15.4, "15"}, {0.3, "0.3"}, {9.94, "9.9"}, {10.5, "11"},
  };
  for (const auto& [gib, text] : cases) {
    EXPECT_EQ(texts::formatGb(static_cast<qint64>(gib * kGiB)), QString::fromUtf8(text)) << gib;
  }
  EXPECT_EQ(texts::formatGb(-5), QStringLiteral("0"));
}

TEST(SubscriptionTexts, TheQuotaLineNeedsALimit) {
  // Without a limit the remaining amount is ignored and the text is empty.
  EXPECT_EQ(texts::quotaTinyText(0, 5 * kGiB), QString());
  EXPECT_EQ(texts::quotaTinyText(50 * kGiB, 3 * kGiB / 2),
            QStringLiteral("حجم کل: 50 گیگ • باقیمانده: 1.5 گیگ"));
}

// At most two units are shown, and minutes are dropped once a day or more is left: two days and
// 1800 seconds read as two days. The exact end moment already counts as ended, and text that is no
// date gives an empty string.
TEST(SubscriptionTexts, TimeLeftInDaysHoursOrMinutes) {
  const QDateTime now(QDate(2026, 12, 16), QTime(10, 0, 0));
  auto at = [&](qint64 seconds) {
    return now.addSecs(seconds).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  };
  const std::pair<QString, const char*> cases[] = {
      {at(2 * 86400 + 1800), "2 روز"},
      {at(26 * 3600), "1 روز 2 ساعت"},
      {at(45), "کمتر از ۱ دقیقه"},
      {at(90 * 60), "1 ساعت 30 دقیقه"},
      {at(3 * 3600), "3 ساعت"},
      {at(7 * 60), "7 دقیقه"},
      {at(-60), "تمام شده"},
      {now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")), "تمام شده"},
      {QStringLiteral("2026-12-16"), "13 ساعت 59 دقیقه"},  // until 23:59:59
      {at(3 * 86400) + QStringLiteral(".123456"), "3 روز"},
      {QStringLiteral("-"), ""},
      {QStringLiteral("  "), ""},
      {QStringLiteral("soon"), ""},
  };
  for (const auto& [end, text] : cases) {
    EXPECT_EQ(texts::daysLeftText(end, now), QString::fromUtf8(text)) << qPrintable(end);
  }
}

TEST(SubscriptionTexts, TheEndDateIsTheDateAlone) {
  EXPECT_EQ(texts::endDateText(QStringLiteral("2027-01-05 10:00:00.5")),
            QStringLiteral("2027-01-05"));
  EXPECT_EQ(texts::endDateText(QStringLiteral("2027-01-05")), QStringLiteral("2027-01-05"));
  EXPECT_EQ(texts::endDateText(QStringLiteral("-")), QStringLiteral("---"));
}

TEST(ServerTabs, AutoThenTheFirstThreeServersWithTheServerInUseHighlighted) {
  ScreenModels models{QStringLiteral("https://site.example")};
  auto state = HomePageState::createState(models);
  auto ids = [&] {
    QStringList shown;
    for (const QVariant& tab : state->serverTabs())
      shown << tab.toMap().value(QStringLiteral("serverId")).toString() + QLatin1Char('=') +
                   tab.toMap().value(QStringLiteral("label")).toString();
    return shown;
  };
  EXPECT_EQ(ids(), QStringList({"auto=Auto"}));
  // Five servers give three tabs after Auto. The number in a label is not the position: "s2" comes
  // third and is still "Server 2".
  models.serverChoice.servers = {
      {"s1", "Tehran"}, {"fra", "Frankfurt"}, {"s2", ""}, {"ams", "Amsterdam"}, {"x", "X"}};
  EXPECT_EQ(ids(), QStringList({"auto=Auto", "s1=Server 1", "fra=Frankfurt", "s2=Server 2"}));

  models.serverChoice.selectedServer = QStringLiteral("auto");
  EXPECT_EQ(state->highlightedServerId(), QStringLiteral("auto"));
  setConnected(models, *state, true);
  models.connection.setServer(QStringLiteral("s2"), {});
  EXPECT_EQ(state->highlightedServerId(), QStringLiteral("s2"));
  // With no server known the highlight falls back to the selected one, even while connected.
  models.connection.clearServer();
  EXPECT_EQ(state->highlightedServerId(), QStringLiteral("auto"));
}

}  // namespace
}  // namespace tarvolo::testing
