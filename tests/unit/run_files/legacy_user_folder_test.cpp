/*
 * Checks where LegacyUserFolder puts its folder and that asking for a path creates it. The place
 * is worked out at each call, so a changed environment or a deleted folder is met by the next
 * call. A folder that cannot be made ends in a Failure.
 */
#include "run_files/legacy_user_folder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "fake_environment.h"
#include "platform/failure.h"

namespace tarvolo::testing {
namespace {

TEST(LegacyUserFolder, LivesUnderLocalAppDataElseTheTemporaryDirectory) {
  QTemporaryDir local, temp;
  FakeEnvironment environment;
  environment.temp = temp.path();
  LegacyUserFolder directory(localAppDataOf(environment));

  EXPECT_EQ(directory.madeFolder(),
            QDir::toNativeSeparators(temp.path() + QStringLiteral("/Tarvolo")));
  // Set after directory was built, and a/b does not exist yet: the next call must follow the new
  // value and make the missing parents too.
  environment.variables[QStringLiteral("LOCALAPPDATA")] = local.filePath(QStringLiteral("a/b"));
  const QString dir = directory.madeFolder();
  EXPECT_EQ(dir, QDir::toNativeSeparators(local.path() + QStringLiteral("/a/b/Tarvolo")));
  EXPECT_TRUE(QFileInfo(dir).isDir());
  EXPECT_EQ(directory.stateFile(QStringLiteral("Tarvolo.conf")),
            dir + QDir::separator() + QStringLiteral("Tarvolo.conf"));
  // stateFile makes the folder but not the file.
  EXPECT_FALSE(QFile::exists(directory.stateFile(QStringLiteral("Tarvolo.conf"))));
#ifndef Q_OS_WIN
  EXPECT_EQ(QFile::permissions(dir) & (QFile::ReadOther | QFile::ReadGroup | QFile::ExeOther),
            QFileDevice::Permissions());
#endif
}

TEST(LegacyUserFolder, IsMadeAgainAfterItWasDeleted) {
  QTemporaryDir local;
  FakeEnvironment environment;
  environment.variables[QStringLiteral("LOCALAPPDATA")] = local.path();
  LegacyUserFolder directory(localAppDataOf(environment));
  const QString dir = directory.madeFolder();
  ASSERT_TRUE(QDir(dir).removeRecursively());
  // stateFile alone has to bring the folder back, with no call of madeFolder before it.
  EXPECT_EQ(directory.stateFile(QStringLiteral("bypass_rules.txt")),
            dir + QDir::separator() + QStringLiteral("bypass_rules.txt"));
  EXPECT_TRUE(QFileInfo(dir).isDir());
}

TEST(LegacyUserFolder, AFileInTheWayIsAFailure) {
  QTemporaryDir local;
  const FakeEnvironment environment = blockedStateDirectory(local);
  LegacyUserFolder directory(localAppDataOf(environment));
  EXPECT_THROW(directory.madeFolder(), Failure);
  // stateFile needs the folder as well, so it fails too and does not return a path that cannot be
  // used.
  EXPECT_THROW(directory.stateFile(QStringLiteral("x")), Failure);
}

}  // namespace
}  // namespace tarvolo::testing
