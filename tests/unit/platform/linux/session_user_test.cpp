// The Linux twin of starting a program as the desktop's user: the program
// runs as root, and what it opens for the person at the screen (a page, a
// folder) runs as the session's user, never as root. The opener is a small
// script that writes down who ran it, with what.
#include "platform/linux/session_user.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "fake_environment.h"
#include "task_runner.h"

namespace tarvolo::testing {
namespace {

constexpr uid_t kNobody = 65534;

bool nobodyExists() { return ::getpwuid(kNobody) != nullptr; }

TEST(SessionUser, AsRootOnlyTheUserTheElevatingProgramNames) {
  if (!nobodyExists()) GTEST_SKIP() << "no account 65534 here";
  struct Case {
    const char* what;
    QMap<QString, QString> variables;
    std::optional<uid_t> expected;
  };
  const QString nobody = QString::number(kNobody);
  const Case cases[] = {
      {"nothing names one", {}, std::nullopt},
      {"sudo's", {{QStringLiteral("SUDO_UID"), nobody}}, kNobody},
      {"pkexec's", {{QStringLiteral("PKEXEC_UID"), nobody}}, kNobody},
      {"pkexec's first",
       {{QStringLiteral("PKEXEC_UID"), nobody}, {QStringLiteral("SUDO_UID"), QStringLiteral("1")}},
       kNobody},
      {"root itself", {{QStringLiteral("SUDO_UID"), QStringLiteral("0")}}, std::nullopt},
      {"not a number", {{QStringLiteral("SUDO_UID"), QStringLiteral("65534x")}}, std::nullopt},
      {"a sign", {{QStringLiteral("SUDO_UID"), QStringLiteral("+65534")}}, std::nullopt},
      {"empty", {{QStringLiteral("SUDO_UID"), QString()}}, std::nullopt},
      {"no such account",
       {{QStringLiteral("SUDO_UID"), QStringLiteral("3999999999")}},
       std::nullopt},
  };
  for (const Case& c : cases) {
    FakeEnvironment environment;
    environment.variables = c.variables;
    const std::optional<SessionUser> user = sessionUser(environment, 0);
    ASSERT_EQ(user.has_value(), c.expected.has_value()) << c.what;
    if (user) {
      EXPECT_EQ(user->uid, *c.expected) << c.what;
    }
  }
  // Not root: the program's own user, whatever the variables say.
  FakeEnvironment environment;
  environment.variables[QStringLiteral("SUDO_UID")] = QStringLiteral("0");
  const std::optional<SessionUser> self = sessionUser(environment, kNobody);
  ASSERT_TRUE(self);
  EXPECT_EQ(self->uid, kNobody);
}

// As root, a page is opened by the opener running as the session's user,
// with an environment of that user's and no way back to root; without a
// session user nothing runs at all.
class SessionUserPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "starting a program as another user needs root";
    if (!nobodyExists()) GTEST_SKIP() << "no account 65534 here";
    // The session's user must reach the script and write its record.
    QFile::setPermissions(m_tools.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                              QFile::ReadOther | QFile::WriteOther |
                                              QFile::ExeOther);
    QFile script(opener());
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(
        "#!/bin/sh\n"
        "{ id -u; id -g; printf '%s\\n' \"$@\"; env | sort; } > \"$0.part\" && "
        "mv \"$0.part\" \"$0.seen\"\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                          QFile::ReadOther | QFile::ExeOther);
  }
  QString opener() const { return m_tools.filePath(QStringLiteral("opener")); }
  QString seenFile() const { return m_tools.filePath(QStringLiteral("opener.seen")); }

  QTemporaryDir m_tools;
  FakeEnvironment environment;
};

TEST_F(SessionUserPagesTest, TheOpenerRunsAsTheSessionsUserNeverAsRoot) {
  SessionUserPages pages(environment, opener());
  const QUrl page(QStringLiteral("https://tarvolo.net/buy?token=abc"));
  EXPECT_FALSE(runTask(pages.open(page))) << "no session user";
  environment.variables[QStringLiteral("SUDO_UID")] = QStringLiteral("0");
  EXPECT_FALSE(runTask(pages.open(page))) << "root is no session user";
  EXPECT_FALSE(runTask(pages.open(QUrl(QStringLiteral("file:///etc/passwd")))));
  EXPECT_FALSE(QFile::exists(seenFile())) << "nothing refused was started";

  environment.variables[QStringLiteral("SUDO_UID")] = QString::number(kNobody);
  environment.variables[QStringLiteral("DISPLAY")] = QStringLiteral(":7");
  environment.variables[QStringLiteral("LD_PRELOAD")] = QStringLiteral("/tmp/evil.so");
  ASSERT_TRUE(runTask(pages.open(page)));
  ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(seenFile()); }, 10000));
  QFile seen(seenFile());
  ASSERT_TRUE(seen.open(QIODevice::ReadOnly));
  const QStringList lines = QString::fromUtf8(seen.readAll()).split(QLatin1Char('\n'));
  ASSERT_GE(lines.size(), 3);
  EXPECT_EQ(lines[0], QString::number(kNobody)) << "its user";
  EXPECT_EQ(lines[1], QString::number(::getpwuid(kNobody)->pw_gid)) << "its group";
  EXPECT_EQ(lines[2], page.toString());
  EXPECT_TRUE(lines.contains(QStringLiteral("DISPLAY=:7")));
  EXPECT_TRUE(lines.contains(QStringLiteral("USER=") +
                             QString::fromLocal8Bit(::getpwuid(kNobody)->pw_name)));
  for (const QString& line : lines)
    EXPECT_FALSE(line.startsWith(QLatin1String("LD_PRELOAD"))) << "only the session's own names";

  EXPECT_FALSE(
      runTask(SessionUserPages(environment, m_tools.filePath(QStringLiteral("none"))).open(page)))
      << "an opener that is not there";
}

}  // namespace
}  // namespace tarvolo::testing
