/*
 * Checks what ReportFile::write leaves on disk when the write step works on a UserFolder::NewFile.
 * The first two tests cover a whole report read back and a table of faults with their outcomes.
 * The third plants symbolic links where the Desktop, the temporary file or the report would be,
 * then checks that the write is refused, the link is still a link and the folder it could lead to
 * is unchanged.
 */
#include "support_report/report_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace tarvolo {
namespace {

using Outcome = ReportFile::Outcome;

const QString kName = QStringLiteral("tarvolo-report-2027-01-03-134512.txt");

QStringList everything(const QString& folder) {
  return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

TEST(ReportFile, AWrittenReportIsWholeAndNoTemporaryFileStays) {
  QTemporaryDir dir;
  // The 14-byte heading and 300,000 more make 300,014 bytes, and reading all of them back shows
  // that no part was cut off.
  const QByteArray content = QByteArray("== Program ==\n") + QByteArray(300'000, 'x');
  EXPECT_EQ(ReportFile::write(dir.path(), kName, content), Outcome::Written);
  EXPECT_EQ(everything(dir.path()), QStringList{kName});
  QFile file(QDir(dir.path()).filePath(kName));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), content);
}

TEST(ReportFile, EachFaultSaysWhyAndLeavesNothingHalfWritten) {
  // The flush puts 50,000 of the 100,000 bytes into the file before the step returns false, so the
  // cleanup is tested on a file with content.
  const auto failingHalfWay = [](UserFolder::NewFile& file, const QByteArray& content) {
    file.write(content.left(content.size() / 2));
    file.flush();
    return false;
  };
  struct Case {
    const char* name;
    std::function<QString(const QTemporaryDir&)> folder;  // made ready for the case
    ReportFile::WriteStep step;
    Outcome outcome;
  };
  const bool root = ::geteuid() == 0;
  for (const Case& c : {
           Case{"missing folder",
                [](const QTemporaryDir& d) { return QDir(d.path()).filePath("Desktop"); },
                ReportFile::writeAndFlush, Outcome::NoFolder},
           Case{"no folder at all", [](const QTemporaryDir&) { return QString(); },
                ReportFile::writeAndFlush, Outcome::NoFolder},
           Case{"a file where the folder should be",
                [](const QTemporaryDir& d) {
                  const QString path = QDir(d.path()).filePath("Desktop");
                  QFile file(path);
                  file.open(QIODevice::WriteOnly);
                  return path;
                },
                ReportFile::writeAndFlush, Outcome::NoFolder},
           Case{"read-only folder",
                [](const QTemporaryDir& d) {
                  QFile::setPermissions(d.path(), QFile::ReadOwner | QFile::ExeOwner);
                  return d.path();
                },
                ReportFile::writeAndFlush, Outcome::ReadOnly},
           Case{"disk full on the way", [](const QTemporaryDir& d) { return d.path(); },
                failingHalfWay, Outcome::Full},
           Case{"name taken",
                [](const QTemporaryDir& d) {
                  // The file is made under the report's final name, so the write must end as
                  // Failed instead of replacing the seven bytes.
                  QFile file(QDir(d.path()).filePath(kName));
                  file.open(QIODevice::WriteOnly);
                  file.write("earlier");
                  return d.path();
                },
                ReportFile::writeAndFlush, Outcome::Failed},
       }) {
    SCOPED_TRACE(c.name);
    if (root && c.outcome == Outcome::ReadOnly) continue;  // root writes anywhere
    QTemporaryDir dir;
    const QString folder = c.folder(dir);
    EXPECT_EQ(ReportFile::write(folder, kName, QByteArray(100'000, 'r'), c.step), c.outcome);
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // With an empty folder string QDir means the working directory, so that case also checks that
    // nothing was dropped there.
    EXPECT_FALSE(QFile::exists(QDir(folder).filePath(ReportFile::temporaryName(kName))));
    QFile earlier(QDir(folder).filePath(kName));
    if (c.outcome == Outcome::Failed) {
      ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
      EXPECT_EQ(earlier.readAll(), QByteArray("earlier"));  // untouched
    } else {
      EXPECT_FALSE(earlier.exists());
    }
  }
}

// The Desktop is the user's: a link in its place, or under the report's
// name or the temporary one, is neither followed nor replaced nor deleted.
TEST(ReportFile, NothingThatWasThereIsFollowedReplacedOrDeleted) {
  struct Case {
    const char* name;
    // Three values are told apart below: empty puts the link at the Desktop, "name" at the
    // report's name, and anything else, here ".part", at the name that temporaryName gives.
    const char* linkAt;  // in the Desktop, or "" for the Desktop itself
    bool toNothing;      // the link leads nowhere
    Outcome outcome;
  };
  for (const Case& c : {
           Case{"the Desktop is a link", "", false, Outcome::NoFolder},
           Case{"a link under the temporary name", ".part", false, Outcome::Failed},
           Case{"a dangling link under the temporary name", ".part", true, Outcome::Failed},
           Case{"a dangling link under the report's name", "name", true, Outcome::Failed},
       }) {
    SCOPED_TRACE(c.name);
    QTemporaryDir root;
    const QString elsewhere = root.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    const QString precious = elsewhere + QStringLiteral("/precious.dll");
    {
      QFile file(precious);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write("precious");
    }
    // A dangling link aims at a name that does not exist inside the watched folder. A write that
    // followed it would create that file, and the listing at the end would show two names.
    const QString target = c.toNothing ? elsewhere + QStringLiteral("/nothing") : precious;
    const QString desktop = root.filePath(QStringLiteral("Desktop"));
    QString link;
    if (QByteArray(c.linkAt).isEmpty()) {
      link = desktop;
      // This link leads to a real, writable folder, so following it would succeed; NoFolder shows
      // that the link itself is refused.
      ASSERT_TRUE(QFile::link(elsewhere, desktop));
    } else {
      ASSERT_TRUE(QDir().mkpath(desktop));
      link = QDir(desktop).filePath(
          QByteArray(c.linkAt) == "name" ? kName : ReportFile::temporaryName(kName));
      // QFile::exists answers false for a dangling link, so an existence check alone would take
      // the name as free.
      ASSERT_TRUE(QFile::link(target, link));
    }
    EXPECT_EQ(ReportFile::write(desktop, kName, QByteArray("report")), c.outcome);
    EXPECT_TRUE(QFileInfo(link).isSymLink()) << "the link stays";
    QFile file(precious);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("precious"));
    EXPECT_EQ(QDir(elsewhere).entryList(QDir::Files | QDir::Hidden | QDir::System),
              QStringList{QStringLiteral("precious.dll")});
  }
}

}  // namespace
}  // namespace tarvolo
