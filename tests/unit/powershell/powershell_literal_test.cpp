/*
 * Checks the quoting of text for PowerShell by fixed examples and by a round trip, in which
 * readSingleQuoted must get random text back unchanged. PowerShell also takes the curly quotes
 * U+2018 to U+201B as single quotes, so each is doubled like the plain one.
 */
#include "powershell/powershell_literal.h"

#include <gtest/gtest.h>

#include <random>

#include "powershell_reader.h"

namespace tarvolo::testing {
namespace {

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
  // The fixed seed gives the same 2000 texts on each run, so a failure can be repeated.
  std::mt19937 random(20261216);
  for (int round = 0; round < 2000; ++round) {
    QString text;
    const int length = int(random() % 24);
    for (int i = 0; i < length; ++i) text.append(QChar(alphabet[random() % alphabet.size()]));
    const QString script = quotePowerShellLiteral(text) + QStringLiteral(" -Verb RunAs");
    const auto read = readSingleQuoted(script);
    ASSERT_TRUE(read.has_value()) << script.toStdString();
    EXPECT_EQ(read->first, text) << script.toStdString();
    // A literal that closed too early or too late would leave a different tail here.
    EXPECT_EQ(script.mid(read->second), QStringLiteral(" -Verb RunAs")) << script.toStdString();
  }
}

}  // namespace
}  // namespace tarvolo::testing
