/*
 * Writes a DiagnosticLog to real files in a temporary directory and checks its time stamps, its
 * lines, its size limit and its silence on failure. LOCALAPPDATA in the fake environment leads
 * through LegacyUserFolder and StateFiles to the log's folder. Stamps are in local time, so the
 * tests that compare them use a fixture that fixes the time zone.
 */
#include "run_files/diagnostic_log.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <ctime>
#include <optional>

#include "fake_environment.h"
#include "virtual_clock.h"

namespace tarvolo::testing {
namespace {

using namespace std::chrono;

// Changes the zone of the whole process for one test and then restores it, so tests that use it
// must not run beside others in the same process.
class FixedZone : public ::testing::Test {
 protected:
  void SetUp() override {
    if (qEnvironmentVariableIsSet("TZ")) m_old = qgetenv("TZ");
    // UTC+03:30 as a rule that both the C library and Windows' C runtime
    // read (a name of letters, the offset west): no zone files needed.
    qputenv("TZ", QByteArray("TST-03:30"));
    // The C library keeps the zone it has read; this call makes it read TZ again.
    tzset();
  }
  void TearDown() override {
    if (m_old)
      qputenv("TZ", *m_old);
    else
      qunsetenv("TZ");
    tzset();
  }

 private:
  // Empty when TZ was not set, so that TearDown removes the variable and does not leave it set to
  // an empty text.
  std::optional<QByteArray> m_old;
};

TEST_F(FixedZone, TimestampIsLocalWithMillisecondsAndMicrosecondsWhenThere) {
  // 2026-12-16 07:15:30 UTC
  const WallTime base = WallTime(seconds(1797405330));
  EXPECT_EQ(DiagnosticLog::formatTimestamp(base), QStringLiteral("2026-12-16T10:45:30.000"));
  EXPECT_EQ(DiagnosticLog::formatTimestamp(base + milliseconds(7)),
            QStringLiteral("2026-12-16T10:45:30.007"));
  // Whole milliseconds print three digits, even for zero; any remainder prints all six, so 40
  // microseconds become .000040.
  EXPECT_EQ(DiagnosticLog::formatTimestamp(base + microseconds(123456)),
            QStringLiteral("2026-12-16T10:45:30.123456"));
  EXPECT_EQ(DiagnosticLog::formatTimestamp(base + microseconds(40)),
            QStringLiteral("2026-12-16T10:45:30.000040"));
}

TEST_F(FixedZone, AppendsOneStampedLinePerMessage) {
  QTemporaryDir local;
  FakeEnvironment environment;
  environment.variables[QStringLiteral("LOCALAPPDATA")] = local.path();
  LegacyUserFolder directory(localAppDataOf(environment));
  StateFiles files(directory);
  VirtualClock clock(WallTime(seconds(1797405330)) + microseconds(250000));
  DiagnosticLog log(files, clock);

  log.appendBypassDiagnostic(QStringLiteral("ROUTE_OK 1.2.3.4/32"));
  // 30.250 s plus 1.5 s gives 31.750 s, which shows that the clock is read at each append.
  clock.advance(milliseconds(1500));
  log.appendBypassDiagnostic(QStringLiteral("NRPT_READY namespaces=.ir"));

  QFile file(directory.stateFile(QStringLiteral("bypass_diagnostic.log")));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), QByteArray("[2026-12-16T10:45:30.250] ROUTE_OK 1.2.3.4/32\n"
                                       "[2026-12-16T10:45:31.750] NRPT_READY namespaces=.ir\n"));
}

TEST(DiagnosticLog, RollsOverBeforeALineWouldTakeItPastItsSize) {
  QTemporaryDir local;
  FakeEnvironment environment;
  environment.variables[QStringLiteral("LOCALAPPDATA")] = local.path();
  LegacyUserFolder directory(localAppDataOf(environment));
  StateFiles files(directory);
  VirtualClock clock;
  // With a stamp in milliseconds a line takes 77 bytes: 26 for the stamp, its brackets and a
  // space, 50 for the text and 1 for the line end. Two lines make 154; a third would make 231,
  // past the limit of 200, so the file rolls over first.
  DiagnosticLog log(files, clock, 200);
  const QString line = QStringLiteral("ROUTE_OK ") + QString(40, QLatin1Char('x'));
  for (int i = 0; i < 20; ++i) log.appendBypassDiagnostic(line + QString::number(i % 10));
  auto read = [&](const char* name) {
    QFile file(directory.stateFile(QString::fromLatin1(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  };
  const QByteArray current = read("bypass_diagnostic.log");
  const QByteArray older = read("bypass_diagnostic.log.1");
  EXPECT_LE(current.size(), 200);
  EXPECT_LE(older.size(), 200);
  // read gives an empty text for a file that is missing, so this also proves that a rollover took
  // place.
  EXPECT_GT(older.size(), 100);
  EXPECT_TRUE(current.endsWith("x9\n"));  // the newest line is kept
  // Only one older file is kept, so the log takes at most twice its limit on disk.
  EXPECT_FALSE(QFile::exists(directory.stateFile(QStringLiteral("bypass_diagnostic.log.2"))));
}

TEST(DiagnosticLog, NeverFailsWhenTheLogCannotBeWritten) {
  QTemporaryDir local;
  const FakeEnvironment environment = blockedStateDirectory(local);
  LegacyUserFolder directory(localAppDataOf(environment));
  StateFiles files(directory);
  VirtualClock clock;
  DiagnosticLog log(files, clock);
  // The folder cannot be made here, and the line is dropped without stopping the caller.
  EXPECT_NO_THROW(log.appendBypassDiagnostic(QStringLiteral("lost")));
}

}  // namespace
}  // namespace tarvolo::testing
