// As administrator the program refuses a folder others can change: it
// loads its libraries, plugins and QML from beside itself.
#include "application/install_folder.h"

#include <gtest/gtest.h>

#include <QDir>

#include "fake_protected_folders.h"
#include "qt_printers.h"

namespace tarvolo::testing {
namespace {

TEST(InstallFolder, AsAdministratorOnlyFromAFolderNoOneElseCanChange) {
  FakeProtectedFolders folders;
  // Absolute on either system ("/" or "C:/").
  const QString root = QDir::rootPath();
  folders.adminOnly = {root + QStringLiteral("programs")};
  const QString installed = root + QStringLiteral("programs/Tarvolo/Tarvolo.exe");
  const QString picked = root + QStringLiteral("Tarvolo/Tarvolo.exe");
  const QString refusal = QStringLiteral(
      "Tarvolo در پوشه‌ای نصب شده که "
      "دیگران می‌توانند آن را تغییر دهند. "
      "آن را در Program Files نصب کنید.");
  struct Case {
    const char* what;
    bool elevated;
    QString program;
    std::optional<QString> expected;
  };
  const Case cases[] = {
      {"installed, elevated", true, installed, std::nullopt},
      {"a folder the user picked, elevated", true, picked, refusal},
      {"a folder the user picked, not elevated", false, picked, std::nullopt},
      {"no path known", true, QString(), refusal},
      {"a relative path", true, QStringLiteral("Tarvolo.exe"), refusal},
  };
  for (const Case& c : cases)
    EXPECT_EQ(installFolderRefusal(c.elevated, folders, c.program), c.expected) << c.what;
}

}  // namespace
}  // namespace tarvolo::testing
