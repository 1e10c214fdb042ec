// The Linux twin of the user's desktop, on real folders under a temporary
// HOME, and its opener as a small script that writes down what it was given.
#include "platform/linux/xdg_desktop_shell.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include "fake_environment.h"
#include "qt_printers.h"
#include "scoped_variable.h"

namespace tarvolo::testing {
namespace {

class XdgDesktopShellTest : public ::testing::Test {
 protected:
  QString home() const { return m_home.path(); }
  QString makeFolder(const QString& relative) const {
    QDir().mkpath(m_home.filePath(relative));
    return m_home.filePath(relative);
  }
  // Makes the parent folders as needed and leaves the file empty, even one that had content.
  QString makeFile(const QString& relative) const {
    const QString path = m_home.filePath(relative);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    return path;
  }
  // Each call replaces the whole file, so a test can change the settings between two questions to
  // the shell.
  void writeUserDirs(const QByteArray& lines) const {
    QFile file(makeFile(QStringLiteral(".config/user-dirs.dirs")));
    file.open(QIODevice::WriteOnly);
    file.write(lines);
  }
  // An opener that writes its arguments, one a line, to `openedFile()`.
  QString makeOpener() const {
    const QString path = m_tools.filePath(QStringLiteral("opener"));
    QFile script(path);
    script.open(QIODevice::WriteOnly);
    // The arguments go to a ".part" file that is then renamed, so opener.args appears only once it
    // is complete and its existence can serve as the signal. Since $0 is the script's own path,
    // both files land beside it.
    script.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.part\" && mv \"$0.part\" \"$0.args\"\n");
    // Closing flushes the script and must come before it is run, as Linux refuses to execute a
    // file that is still open for writing.
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
  }
  QString openedFile() const { return m_tools.filePath(QStringLiteral("opener.args")); }

  QTemporaryDir m_home;
  QTemporaryDir m_tools;
  // The initialisers of both variables read m_home, so it must stay declared above them. It is
  // also destroyed after them, so the folder outlasts the variables that point to it.
  ScopedVariable m_homeVariable{"HOME", QFile::encodeName(m_home.path())};
  ScopedVariable m_configVariable{"XDG_CONFIG_HOME",
                                  QFile::encodeName(m_home.filePath(QStringLiteral(".config")))};
  FakeEnvironment environment;
};

TEST_F(XdgDesktopShellTest, TheUsersFoldersWhenTheyExistAndAreNotHomeItself) {
  // One shell answers all the questions below while folders and settings change under it, so it
  // may not remember an earlier answer.
  XdgDesktopShell shell(environment);
  EXPECT_EQ(shell.desktopFolder(), QString());  // HOME/Desktop not made yet
  EXPECT_EQ(shell.documentsFolder(), QString());
  makeFile(QStringLiteral("Desktop"));  // a file in the folder's place
  EXPECT_EQ(shell.desktopFolder(), QString());
  QFile::remove(m_home.filePath(QStringLiteral("Desktop")));
  EXPECT_EQ(shell.desktopFolder(), makeFolder(QStringLiteral("Desktop")));
  EXPECT_EQ(shell.documentsFolder(), makeFolder(QStringLiteral("Documents")));

  // user-dirs.dirs moves them; HOME itself, as it names for a folder the
  // user has not got, is no Desktop.
  writeUserDirs(
      "XDG_DESKTOP_DIR=\"$HOME/\"\n"
      "XDG_DOCUMENTS_DIR=\"$HOME/Papers/\"\n");
  // "$HOME/" without its slash is HOME itself, so the answer is empty even though HOME/Desktop
  // exists by now: the setting wins over the default.
  EXPECT_EQ(shell.desktopFolder(), QString());
  EXPECT_EQ(shell.documentsFolder(), QString());  // not made yet
  const QString papers = makeFolder(QStringLiteral("Papers"));
  // The setting says "$HOME/Papers/" but the answer comes without the last slash, so it equals the
  // plain path.
  EXPECT_EQ(shell.documentsFolder(), papers);
  EXPECT_FALSE(shell.documentsFolder().endsWith(QLatin1Char('/')));
}

TEST_F(XdgDesktopShellTest, OnlyTheFoldersOfExistingFilesAreOpenedAndOnlyOnADisplay) {
  const QString folder = makeFolder(QStringLiteral("Desktop"));
  const QString report = makeFile(QStringLiteral("Desktop/report.txt"));
  // The variables are changed after this point, so the shell has to read the environment on each
  // call and not when it is built.
  XdgDesktopShell shell(environment, makeOpener());

  EXPECT_FALSE(shell.revealFile(report)) << "no display";
  environment.variables[QStringLiteral("DISPLAY")] = QString();
  EXPECT_FALSE(shell.revealFile(report)) << "an empty DISPLAY is none";

  // One of the two display variables is enough: DISPLAY is still empty here.
  environment.variables[QStringLiteral("WAYLAND_DISPLAY")] = QStringLiteral("wayland-0");
  makeFile(QStringLiteral("Desktop/a\"b.txt"));
  makeFile(QStringLiteral("Desktop/a\nb.txt"));
  // The files with a quote and a line break in their names were made above, so they are not
  // refused for being missing. The folder exists too, but only files can be revealed.
  for (const QString& refused :
       {QStringLiteral("Desktop/report.txt"),  // relative
        folder + QStringLiteral("/a\"b.txt"), folder + QStringLiteral("/a\nb.txt"),
        folder + QStringLiteral("/missing.txt"), folder, QString()})
    EXPECT_FALSE(shell.revealFile(refused)) << refused.toStdString();
  EXPECT_FALSE(
      XdgDesktopShell(environment, m_tools.filePath(QStringLiteral("none"))).revealFile(report))
      << "an opener that is not there";
  EXPECT_FALSE(QFile::exists(openedFile())) << "nothing refused was opened";

  if (::geteuid() == 0) {
    // As root, only as the session's user: none known, nothing shown.
    EXPECT_FALSE(shell.revealFile(report)) << "no session user";
    EXPECT_FALSE(QFile::exists(openedFile()));
    // The session's user must reach the opener and write its record.
    environment.variables[QStringLiteral("SUDO_UID")] = QStringLiteral("65534");
    // Others need write access here because the script creates its ".part" and ".args" files in
    // this folder.
    QFile::setPermissions(m_tools.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                              QFile::ReadOther | QFile::WriteOther |
                                              QFile::ExeOther);
    // Others need to read the script as well as execute it, since the shell that runs it opens it
    // as a file.
    QFile::setPermissions(m_tools.filePath(QStringLiteral("opener")),
                          QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
    // A temporary folder is open to its owner alone, so without this the session's user could not
    // get to the Desktop folder inside it. Reading and entering are enough.
    QFile::setPermissions(home(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                      QFile::ReadOther | QFile::ExeOther);
  }
  ASSERT_TRUE(shell.revealFile(report));
  // The call above may return before the script has written its record, so the test waits up to
  // ten seconds for the file.
  ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(openedFile()); }, 10000));
  QFile opened(openedFile());
  ASSERT_TRUE(opened.open(QIODevice::ReadOnly));
  // The opener is given the folder and not the report, as its only argument: a second one would
  // add another line.
  EXPECT_EQ(QString::fromUtf8(opened.readAll()), folder + QLatin1Char('\n'));
}

TEST(XdgDesktopShell, TheSystemByNameKernelAndArchitecture) {
  FakeEnvironment environment;
  const QString description = XdgDesktopShell(environment).systemDescription();
  // The expected form is the product name, then "(kernel ", the kernel version, a comma, the
  // architecture and ")". The two ends are checked exactly, the version only for being somewhere
  // in the text.
  EXPECT_TRUE(description.startsWith(QSysInfo::prettyProductName() + QStringLiteral(" (kernel ")))
      << description.toStdString();
  EXPECT_TRUE(description.endsWith(QStringLiteral(", %1)").arg(QSysInfo::currentCpuArchitecture())))
      << description.toStdString();
  EXPECT_TRUE(description.contains(QSysInfo::kernelVersion()));
}

}  // namespace
}  // namespace tarvolo::testing
