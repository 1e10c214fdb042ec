/*
 * Checks that text put into a single-quoted PowerShell literal can neither end it early nor change
 * its value. A small reader written here parses the literal back, so the quoting is tested against
 * separate logic. Fixed examples come first, then random texts that must survive the round trip.
 */
#include "platform/powershell_literal.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>

namespace tarvolo {
namespace {

// PowerShell takes the curly quotes U+2018 to U+201B as equal to the ASCII one, so each of them
// could close a literal.
bool isSingleQuote(QChar c) {
  return c == QLatin1Char('\'') || (c.unicode() >= 0x2018 && c.unicode() <= 0x201B);
}

// Reads a single-quoted literal at the start of `script` the way PowerShell's
// tokenizer does; gives the value and how many characters the literal took.
std::optional<std::pair<QString, qsizetype>> readLiteral(const QString& script) {
  if (script.isEmpty() || !isSingleQuote(script[0])) return std::nullopt;
  QString value;
  for (qsizetype i = 1; i < script.size(); ++i) {
    if (isSingleQuote(script[i])) {
      // Two quotes in a row stand for one, and the second is kept. The extra step of i passes over
      // the pair, so its second half is not taken for a closing quote.
      if (i + 1 < script.size() && isSingleQuote(script[i + 1])) {
        value.append(script[++i]);
        continue;
      }
      return std::make_pair(value, i + 1);
    }
    value.append(script[i]);
  }
  // The text ended before a closing quote was found.
  return std::nullopt;
}

TEST(PowerShellLiteral, DoublesEveryKindOfSingleQuote) {
  EXPECT_EQ(quotePowerShellLiteral(QStringLiteral("C:\\Program Files\\it's\\Tarvolo.exe")),
            QStringLiteral("'C:\\Program Files\\it''s\\Tarvolo.exe'"));
  EXPECT_EQ(escapePowerShellSingleQuoted(QString::fromUtf16(u"a\u2018b\u2019c\u201Ad\u201Be")),
            QString::fromUtf16(u"a\u2018\u2018b\u2019\u2019c\u201A\u201Ad\u201B\u201Be"));
  EXPECT_EQ(quotePowerShellLiteral(QString()), QStringLiteral("''"));
}

TEST(PowerShellLiteral, AnyTextReadsBackAsExactlyOneLiteral) {
  const std::u16string alphabet =
      u"ab Z09'\u2018\u2019\u201A\u201B\"`$();|&\n\r\t\\/{}#@\u0627\u06CC\u200F\U0001F600-";
  // The fixed seed gives the same texts in each run, so a failure can be repeated.
  std::mt19937 random(20261216);
  for (int round = 0; round < 2000; ++round) {
    QString text;
    const int length = int(random() % 24);
    // Picks single UTF-16 units, so half of the emoji's surrogate pair can stand alone and must
    // survive too.
    for (int i = 0; i < length; ++i) text.append(QChar(alphabet[random() % alphabet.size()]));
    const QString script = quotePowerShellLiteral(text) + QStringLiteral(" -Verb RunAs");
    const auto read = readLiteral(script);
    ASSERT_TRUE(read.has_value()) << script.toStdString();
    EXPECT_EQ(read->first, text) << script.toStdString();
    // The rest must start right after the literal; a quote that closed too early would leave part
    // of the text here.
    EXPECT_EQ(script.mid(read->second), QStringLiteral(" -Verb RunAs")) << script.toStdString();
  }
}

}  // namespace
}  // namespace tarvolo
