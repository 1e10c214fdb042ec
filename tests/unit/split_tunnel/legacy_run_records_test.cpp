#include "split_tunnel/legacy_run_records.h"

#include <gtest/gtest.h>
#ifndef Q_OS_WIN
#include <unistd.h>
#endif

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "fake_environment.h"
#include "fake_protected_folders.h"
#include "qt_printers.h"
#include "split_tunnel/direct_routes.h"
#include "virtual_clock.h"

namespace tarvolo::testing {
namespace {

class LegacyRunRecordsTest : public ::testing::Test {
 protected:
  // This body runs after all members are built, directory included, so the variable is set in time
  // for adopt() but not during their construction.
  LegacyRunRecordsTest() {
    environment.variables[QStringLiteral("LOCALAPPDATA")] = local.path();
    QDir().mkpath(userFolder());
  }
  QString userFolder() const { return local.path() + QStringLiteral("/Tarvolo"); }
  void leave(const QString& name, const QByteArray& text) {
    QFile file(userFolder() + QLatin1Char('/') + name);
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
  }
  // A file that gives no value is treated as empty text, so a missing record compares equal to an
  // empty list.
  QStringList admin(const QString& name) const {
    return StateFiles::distinctLines(adminFiles.read(name).value_or(QString()));
  }

  QTemporaryDir local;
  FakeEnvironment environment;
  LegacyUserFolder directory{localAppDataOf(environment)};
  FakeProtectedFolders folders;
  StateFiles adminFiles{folders};
  VirtualClock clock;
  DiagnosticLog log{adminFiles, clock};
  LegacyRunRecords legacy{directory, adminFiles, log};
};

// The user could have written anything there: only what this program
// could have made moves into the admin folder, so the next clean-up never
// deletes the default route or some other route it did not make.
TEST_F(LegacyRunRecordsTest, OnlyWhatTheProgramCouldHaveWrittenMovesIntoTheAdminFolder) {
  leave(DirectRoutes::kStaticRoutesFile,
        "10.1.2.0/24\n0.0.0.0/0\n0.0.0.0/2\n198.18.0.1/32\n::/0\n");
  leave(DirectRoutes::kDynamicRoutesFile,
        "198.18.10.1/32\r\n0.0.0.0/0\n10.0.0.0/8\n127.0.0.1/32\nfd00:10::1/128\n198.18.10\n");
  leave(DirectRoutes::kRulesFile, ".ir\n0.0.0.0/1\n10.0.0.0/8\n");
  leave(DirectRoutes::kDnsServersFile, "198.18.0.53\nevil; rm\n");
  leave(DirectRoutes::kRouteContextFile, "4|198.18.0.1|2\nnonsense\n");
  leave(QStringLiteral("bypass_watcher.ps1"), "Remove-NetRoute -DestinationPrefix 0.0.0.0/0");
  leave(QStringLiteral("Tarvolo.conf"), "[Interface]\nPostUp = evil.exe\n");
  leave(QStringLiteral("bypass_diagnostic.log"), "old lines\n");
  // Adopting must add to an existing record, not replace it: this line stays first and the two
  // accepted hosts follow, which makes three.
  adminFiles.writeLines(DirectRoutes::kDynamicRoutesFile, {"198.18.10.9/32"});  // a newer run

  legacy.adopt();

  EXPECT_EQ(admin(DirectRoutes::kStaticRoutesFile), QStringList({"10.1.2.0/24", "198.18.0.1/32"}));
  EXPECT_EQ(admin(DirectRoutes::kDynamicRoutesFile),
            QStringList({"198.18.10.9/32", "198.18.10.1/32", "fd00:10::1/128"}));
  EXPECT_EQ(admin(DirectRoutes::kRulesFile), QStringList({".ir", "10.0.0.0/8"}));
  EXPECT_EQ(admin(DirectRoutes::kDnsServersFile), QStringList({"198.18.0.53"}));
  EXPECT_EQ(admin(DirectRoutes::kRouteContextFile), QStringList({"4|198.18.0.1|2"}));
  // Scripts and configurations are no records: they are deleted from the user's folder without
  // being copied.
  for (const char* never : {"bypass_watcher.ps1", "Tarvolo.conf"})
    EXPECT_FALSE(adminFiles.exists(QString::fromLatin1(never))) << never;
  EXPECT_TRUE(QDir(userFolder()).entryList(QDir::Files).isEmpty()) << "nothing stays behind";
  EXPECT_FALSE(adminFiles.read(DiagnosticLog::kFile).value_or(QString()).contains("old lines"));

  // The user's folder is empty by now, so the count stays at three.
  legacy.adopt();  // once taken over, nothing more happens
  EXPECT_EQ(admin(DirectRoutes::kDynamicRoutesFile).size(), 3);
}

// A link in the user's folder would turn the administrator's delete into
// one anywhere: it is never followed, read or deleted through.
TEST_F(LegacyRunRecordsTest, LinksAreNeverFollowed) {
  QTemporaryDir elsewhere;
  const QString target = elsewhere.path() + QStringLiteral("/precious.txt");
  QFile precious(target);
  ASSERT_TRUE(precious.open(QIODevice::WriteOnly));
  // The content is a line that would be accepted, so its absence from the admin folder shows that
  // the link was not read, not that the filter rejected it.
  precious.write("198.18.10.1/32\n");
  precious.close();
  ASSERT_TRUE(
      QFile::link(target, userFolder() + QLatin1Char('/') + DirectRoutes::kDynamicRoutesFile));
  ASSERT_TRUE(QFile::link(target, userFolder() + QStringLiteral("/bypass_diagnostic.log")));

  legacy.adopt();

  EXPECT_TRUE(QFile::exists(target));
  EXPECT_FALSE(adminFiles.exists(DirectRoutes::kDynamicRoutesFile));
  EXPECT_TRUE(adminFiles.read(DiagnosticLog::kFile).value_or(QString()).contains("refused="));

  // The whole folder a link: nothing in it is touched.
  QTemporaryDir other;
  // The real folder has to go first so that a link can take its name.
  QDir(userFolder()).removeRecursively();
  QDir().mkpath(other.path() + QStringLiteral("/inside"));
  // Named like a real record, so it would be taken and deleted if the folder link were followed.
  QFile inner(other.path() + QStringLiteral("/inside/") + DirectRoutes::kStaticRoutesFile);
  ASSERT_TRUE(inner.open(QIODevice::WriteOnly));
  inner.close();
  ASSERT_TRUE(QFile::link(other.path() + QStringLiteral("/inside"), userFolder()));
  legacy.adopt();
  EXPECT_TRUE(inner.exists());
}

// LOCALAPPDATA is the user's to set: named so that the old folder is the
// admin folder, the start-up must not take this run's own records for an
// earlier version's and delete them. (Windows takes the folder from the
// known folder and never reads the variable: tests/windows.)
TEST(LegacyRunRecords, TheAdminFolderIsNeverTakenForTheOldOne) {
  FakeProtectedFolders folders;
  folders.subfolder = QStringLiteral("Tarvolo");
  StateFiles adminFiles{folders};
  FakeEnvironment environment;
  environment.variables[QStringLiteral("LOCALAPPDATA")] = folders.root();
  LegacyUserFolder directory{localAppDataOf(environment)};
  VirtualClock clock;
  DiagnosticLog log{adminFiles, clock};
  adminFiles.writeLines(DirectRoutes::kDynamicRoutesFile, {"198.18.10.9/32"});
  adminFiles.write(QStringLiteral("restore.conf"), QStringLiteral("[Interface]\n"));
  log.appendBypassDiagnostic(QStringLiteral("this run"));

  LegacyRunRecords(directory, adminFiles, log).adopt();

  EXPECT_EQ(StateFiles::distinctLines(
                adminFiles.read(DirectRoutes::kDynamicRoutesFile).value_or(QString())),
            QStringList{"198.18.10.9/32"});
  EXPECT_TRUE(adminFiles.exists(QStringLiteral("restore.conf")));
  const QString logged = adminFiles.read(DiagnosticLog::kFile).value_or(QString());
  EXPECT_TRUE(logged.contains("this run"));
  EXPECT_TRUE(logged.contains("LEGACY_FOLDER_REFUSED admin folder"));
}

#ifndef Q_OS_WIN
// A hard link's other name may be any file: it is neither deleted nor
// taken; a folder under a record's name stays too.
TEST_F(LegacyRunRecordsTest, AHardLinkOrAFolderUnderARecordsNameStays) {
  QTemporaryDir elsewhere;
  const QString target = elsewhere.path() + QStringLiteral("/precious.txt");
  QFile precious(target);
  ASSERT_TRUE(precious.open(QIODevice::WriteOnly));
  precious.write("precious\n");
  precious.close();
  const QString hard = userFolder() + QStringLiteral("/bypass_diagnostic.log");
  ASSERT_EQ(::link(QFile::encodeName(target).constData(), QFile::encodeName(hard).constData()), 0);
  ASSERT_TRUE(QDir(userFolder()).mkdir(QStringLiteral("Tarvolo.conf")));

  legacy.adopt();

  EXPECT_TRUE(QFile::exists(hard));
  EXPECT_TRUE(QFileInfo(userFolder() + QStringLiteral("/Tarvolo.conf")).isDir());
  ASSERT_TRUE(precious.open(QIODevice::ReadOnly));
  EXPECT_EQ(precious.readAll(), QByteArray("precious\n"));
  EXPECT_TRUE(adminFiles.read(DiagnosticLog::kFile)
                  .value_or(QString())
                  .contains("refused=Tarvolo.conf,bypass_diagnostic.log"));
}

#endif

}  // namespace
}  // namespace tarvolo::testing
