/*
 * Tests how the report's text is laid out and how its log and handshake figures are read. The
 * ReportText tests fill a ReportSnapshot by hand and look for exact lines in the formatted text,
 * with an empty SecretMask where one is needed. The ReportGatherer tests call static helpers on
 * temporary files or literal strings, mainly at the edges: a cut inside a line, a log just rolled
 * over, no handshake at all.
 */
#include "support_report/report_text.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "support_report/report_gatherer.h"

namespace tarvolo {
namespace {

TEST(ReportText, SectionsInTheirOrderEachWithItsTitle) {
  ReportSnapshot s;
  s.version = QStringLiteral(TARVOLO_VERSION);
  s.phase = QStringLiteral("Idle");
  s.logTail = QStringLiteral("[2027-01-03T12:00:00.000] BYPASS_READY_V106 rules=.ir dns=1.1.1.1");
  s.steps.push_back({WallTime{}, QStringLiteral("connect"), QStringLiteral("began")});
  const QString text = report_text::format(s, SecretMask());
  qsizetype at = 0;
  for (const QString& title : report_text::kSectionTitles) {
    // indexOf gives -1 for an absent title, and the position starts at 0, so ASSERT_GE catches a
    // missing title as well as one out of order.
    const qsizetype found = text.indexOf(report_text::titleLine(title));
    ASSERT_GE(found, at) << title.toStdString();
    at = found;
  }
  EXPECT_TRUE(text.contains(QStringLiteral("Version: " TARVOLO_VERSION "\n")));
  EXPECT_TRUE(text.contains(QStringLiteral("(not connected)")));
  EXPECT_TRUE(text.contains(QStringLiteral("connect: began\n")));
  EXPECT_TRUE(text.endsWith(QStringLiteral("dns=1.1.1.1\n")));
  EXPECT_TRUE(text.contains(QStringLiteral("Signed in: no\n")));
  EXPECT_FALSE(text.contains(QStringLiteral("Subscription:")));  // nothing to tell signed out
}

TEST(ReportText, TheLinksLastMinuteWhileConnected) {
  ReportSnapshot s;
  // Ping 23, jitter 4 and loss 5 come first, then the samples, in which -1 stands for no answer
  // and is printed as a dash.
  s.link = ReportSnapshot::Link{23, 4, 5, {21, 23, -1, 25}};
  const QString text = report_text::format(s, SecretMask());
  EXPECT_TRUE(text.contains(QStringLiteral("Ping: 23 ms\nJitter: 4 ms\nLoss: 5 %\n")));
  EXPECT_TRUE(text.contains(QStringLiteral("(- no answer): 21 23 - 25\n")));
}

TEST(ReportText, ByteCounts) {
  // KiB starts at exactly 1024, so 1023 stays in bytes, and 1536 * 1024 is one and a half MiB. The
  // LL matters, since 5 << 30 does not fit a 32-bit int.
  for (const auto& [bytes, text] :
       std::initializer_list<std::pair<qint64, const char*>>{{0, "0 B"},
                                                             {1023, "1023 B"},
                                                             {1024, "1 KiB"},
                                                             {200 * 1024, "200 KiB"},
                                                             {1536 * 1024, "1.5 MiB"},
                                                             {5LL << 30, "5.0 GiB"}}) {
    EXPECT_EQ(report_text::bytesText(bytes), QString::fromUtf8(text)) << bytes;
  }
}

TEST(ReportGatherer, TheLogsTailStartsAtALineAndHoldsAtMostItsShare) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("bypass_diagnostic.log"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // The percent sign takes two bytes in UTF-8, so a line with a three-digit number is 16 bytes. A
  // 1000-byte tail has room for 62 of them (992 bytes); the cut falls inside the 63rd, which must
  // be dropped whole.
  for (int i = 0; i < 1000; ++i) file.write(QStringLiteral("[t] line %1 ٪\n").arg(i).toUtf8());
  file.close();
  qint64 size = 0;
  const QString tail = ReportGatherer::fileTail(path, 1000, &size);
  EXPECT_EQ(size, QFileInfo(path).size());
  EXPECT_LE(tail.toUtf8().size(), 1000);
  EXPECT_TRUE(tail.startsWith(QStringLiteral("[t] line "))) << tail.left(20).toStdString();
  EXPECT_TRUE(tail.endsWith(QStringLiteral("[t] line 999 ٪\n")));
  EXPECT_EQ(ReportGatherer::fileTail(path, 1'000'000), QString::fromUtf8([&] {
              QFile f(path);
              f.open(QIODevice::ReadOnly);
              return f.readAll();
            }()));
  EXPECT_TRUE(ReportGatherer::fileTail(dir.filePath(QStringLiteral("none")), 1000).isEmpty());
}

TEST(ReportGatherer, AFreshlyRolledLogIsPrecededByTheEndOfTheOneBefore) {
  QTemporaryDir dir;
  const auto write = [&](const char* name, int from, int to) {
    QFile file(dir.filePath(QString::fromLatin1(name)));
    file.open(QIODevice::WriteOnly);
    for (int i = from; i < to; ++i) file.write(QStringLiteral("[t] line %1\n").arg(i).toUtf8());
  };
  write("log.1", 0, 1000);
  // Ten lines of 14 bytes fill 140 of the 2000, which leaves room for lines from log.1; with a
  // limit of 50 the new log alone is enough.
  write("log", 1000, 1010);
  qint64 size = 0;
  const QString tail =
      ReportGatherer::logTail(dir.filePath("log"), dir.filePath("log.1"), 2000, &size);
  EXPECT_LE(tail.toUtf8().size(), 2000);
  EXPECT_TRUE(tail.startsWith(QStringLiteral("[t] line ")));
  EXPECT_TRUE(tail.contains(QStringLiteral("[t] line 999\n[t] line 1000\n")));
  EXPECT_TRUE(tail.endsWith(QStringLiteral("[t] line 1009\n")));
  EXPECT_EQ(size, QFileInfo(dir.filePath("log")).size() + QFileInfo(dir.filePath("log.1")).size());
  // A full log needs nothing of the one before.
  EXPECT_FALSE(ReportGatherer::logTail(dir.filePath("log"), dir.filePath("log.1"), 50)
                   .contains(QStringLiteral("line 999")));
}

TEST(ReportGatherer, TheNewestHandshakesAge) {
  // The later time, 1090, counts: 1100 - 1090 is 10.
  EXPECT_EQ(ReportGatherer::newestHandshakeAge(QStringLiteral("k1\t1000\nk2\t1090\n"), 1100), 10);
  // A time of 0 means no handshake yet, so there is no age, rather than one of 1100.
  EXPECT_EQ(ReportGatherer::newestHandshakeAge(QStringLiteral("k1\t0\n"), 1100), std::nullopt);
  EXPECT_EQ(ReportGatherer::newestHandshakeAge(QString(), 1100), std::nullopt);
}

}  // namespace
}  // namespace tarvolo
