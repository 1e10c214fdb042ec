/*
 * Runs ReportFile::write against real temporary folders and looks at what is left on disk. One
 * test writes a report of about 300 kB and reads it back. The other walks a table of faults: a
 * function prepares the folder, a write step does or fails the writing, and the outcome is
 * compared. After a fault the temporary name must be gone, and the report's name must be absent or
 * still hold what was there before.
 */
#include "support/report_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace tarvolo {
namespace {

using Outcome = ReportFile::Outcome;

const QString kName = QStringLiteral("tarvolo-report-2027-01-03-134512.txt");

// Hidden and System entries are listed too, so a left-over temporary file shows even when its name
// starts with a dot.
QStringList everything(const QString& folder) {
  return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

TEST(ReportFile, AWrittenReportIsWholeAndNoTemporaryFileStays) {
  QTemporaryDir dir;
  const QByteArray content = QByteArray("== Program ==\n") + QByteArray(300'000, 'x');
  EXPECT_EQ(ReportFile::write(dir.path(), kName, content), Outcome::Written);
  EXPECT_EQ(everything(dir.path()), QStringList{kName});
  QFile file(QDir(dir.path()).filePath(kName));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), content);
}

TEST(ReportFile, EachFaultSaysWhyAndLeavesNothingHalfWritten) {
  // Half of the 100,000 bytes reach the file before the step reports failure; the flush pushes
  // those 50,000 out of QFile's buffer, so there is a real partial file for write to remove.
  const auto failingHalfWay = [](QFile& file, const QByteArray& content) {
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
                  // Read and execute stay, so the folder can still be entered and looked into, but
                  // no entry can be created in it.
                  QFile::setPermissions(d.path(), QFile::ReadOwner | QFile::ExeOwner);
                  return d.path();
                },
                ReportFile::writeAndFlush, Outcome::ReadOnly},
           Case{"disk full on the way", [](const QTemporaryDir& d) { return d.path(); },
                failingHalfWay, Outcome::Full},
           Case{"name taken",
                [](const QTemporaryDir& d) {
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
    // Comes after the write: the read-only case needs its write permission back before
    // QTemporaryDir can remove the folder.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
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

}  // namespace
}  // namespace tarvolo
