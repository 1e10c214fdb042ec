// The user folder's Linux twin on a real file system: links in the
// folder's place and on its entries are refused and never followed, names
// that were there are replaced, renamed or deleted only when they are plain
// files, and the work stays in the folder that was opened.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/user_folder.h"

namespace tarvolo {
namespace {

using Problem = UserFolder::Problem;

class PosixUserFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed assertion here keeps the test body from running, so no test works on a half-made
    // tree.
    ASSERT_TRUE(m_root.isValid());
    ASSERT_TRUE(QDir(m_root.path()).mkpath(QStringLiteral("user")));
    ASSERT_TRUE(QDir(m_root.path()).mkpath(QStringLiteral("elsewhere")));
    // The file that must survive: it lies outside "user", and tests that try to reach it through
    // links or names read it again at the end.
    write(path("elsewhere/precious.dll"), "precious");
  }
  QString path(const char* name) const { return m_root.filePath(QString::fromUtf8(name)); }
  // A failed assertion returns from this helper only; the calling test is marked as failed but
  // goes on.
  static void write(const QString& file, const QByteArray& content) {
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(content);
  }
  static QByteArray read(const QString& file) {
    QFile in(file);
    // The marker tells a file that cannot be opened from one that is empty.
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("<missing>");
  }
  QTemporaryDir m_root;
};

TEST_F(PosixUserFolder, ALinkInTheFoldersPlaceIsRefused) {
  ASSERT_TRUE(QFile::link(path("elsewhere"), path("redirected")));
  QString problem;
  EXPECT_FALSE(UserFolder::open(path("redirected"), false, &problem));
  EXPECT_TRUE(problem.contains(QStringLiteral("link"))) << qPrintable(problem);
  EXPECT_FALSE(UserFolder::open(path("redirected"), true, &problem));
  // Here the link is the parent and not the folder itself. Making the folder would follow the link
  // and leave a Tarvolo folder in "elsewhere", which the check below rules out.
  EXPECT_FALSE(UserFolder::open(path("redirected/Tarvolo"), true, &problem))
      << "a missing folder is made only in a parent that is no link";
  EXPECT_FALSE(QFileInfo::exists(path("elsewhere/Tarvolo")));
  write(path("a-file"), "x");
  // Permission to create does not help when a plain file holds the name or when the path is empty.
  EXPECT_FALSE(UserFolder::open(path("a-file"), true, &problem));
  EXPECT_FALSE(UserFolder::open(QString(), true, &problem));

  auto made = UserFolder::open(path("user/Tarvolo"), true, &problem);
  ASSERT_TRUE(made) << qPrintable(problem);
  EXPECT_TRUE(QFileInfo(path("user/Tarvolo")).isDir());
  EXPECT_TRUE(UserFolder::open(path("user/Tarvolo"), true, &problem)) << "and found again";
}

// Every way an entry can stand in for another file, against every
// operation on a name that was there before.
TEST_F(PosixUserFolder, AnEntryThatIsNoPlainFileOfItsOwnIsLeftAsItIs) {
  ASSERT_TRUE(QFile::link(path("elsewhere/precious.dll"), path("user/to-file")));
  ASSERT_TRUE(QFile::link(path("elsewhere"), path("user/to-folder")));
  // The target does not exist, so code that follows links would take this name for a free one;
  // contains() must still find it and create() must still answer Exists.
  ASSERT_TRUE(QFile::link(path("elsewhere/nothing"), path("user/dangling")));
  // A second name for the same file, not a symbolic link. Its type says plain file, so only the
  // link count gives it away.
  ASSERT_EQ(::link(QFile::encodeName(path("elsewhere/precious.dll")).constData(),
                   QFile::encodeName(path("user/hard")).constData()),
            0);
  ASSERT_TRUE(QDir(path("user")).mkdir(QStringLiteral("folder")));
  // Opening a pipe for reading normally blocks until a writer comes, so read() has to recognise it
  // without waiting on it.
  ASSERT_EQ(::mkfifo(QFile::encodeName(path("user/fifo")).constData(), 0600), 0);
  auto folder = UserFolder::open(path("user"), false);
  ASSERT_TRUE(folder);
  struct Case {
    const char* name;
    Problem read;      // reading it (a hard link is read: it is a plain file)
    Problem changed;   // renaming it aside or deleting it
    Problem replaced;  // putting a new file in its place
  };
  // The hard link is the only mixed row. Reading it is harmless, renaming or deleting it is
  // refused as Link, and replacing it is allowed because that swaps the name and leaves the shared
  // content alone.
  for (const Case& c : {
           Case{"to-file", Problem::Link, Problem::Link, Problem::Link},
           Case{"to-folder", Problem::Link, Problem::Link, Problem::Link},
           Case{"dangling", Problem::Link, Problem::Link, Problem::Link},
           Case{"hard", Problem::None, Problem::Link, Problem::None},
           Case{"folder", Problem::NotAFile, Problem::NotAFile, Problem::NotAFile},
           Case{"fifo", Problem::NotAFile, Problem::NotAFile, Problem::NotAFile},
       }) {
    SCOPED_TRACE(c.name);
    const QString name = QString::fromUtf8(c.name);
    Problem found = Problem::None;
    EXPECT_EQ(folder->read(name, 1024, &found).has_value(), c.read == Problem::None);
    EXPECT_EQ(found, c.read);
    EXPECT_TRUE(folder->contains(name));
    EXPECT_FALSE(folder->create(name, &found));
    EXPECT_EQ(found, Problem::Exists) << "made only under a free name";
    // The same target name serves all cases because no rename may succeed; one that did would
    // leave "aside" behind and fail the check at the end of the round.
    EXPECT_EQ(folder->renameExisting(name, QStringLiteral("aside")), c.changed);
    EXPECT_EQ(folder->removeExisting(name), c.changed);
    // The name is free in every round only because the file made in the round before was renamed
    // or went with its object.
    auto next = folder->create(QStringLiteral("next.tmp"), &found);
    ASSERT_TRUE(next);
    EXPECT_TRUE(next->write("next"));
    if (c.replaced == Problem::None) {
      EXPECT_EQ(next->renameTo(name, true), Problem::None);
      EXPECT_EQ(read(path("user/hard")), "next");
    } else {
      EXPECT_EQ(next->renameTo(name, true), c.replaced);
      // The link test comes first because exists() follows links and would say false for the
      // dangling one even though the entry is still there.
      EXPECT_TRUE(QFileInfo(path("user/") + name).isSymLink() ||
                  QFileInfo::exists(path("user/") + name));
    }
    // Destroying the object is what deletes a file that was not renamed, so the reset must come
    // before the check.
    next.reset();
    EXPECT_FALSE(QFileInfo::exists(path("user/next.tmp"))) << "a new file not renamed goes";
    EXPECT_FALSE(QFileInfo::exists(path("user/aside")));
  }
  // The hard link's name now leads to "next", while the file it shared keeps its content: the
  // replacement did not write through the old entry.
  EXPECT_EQ(read(path("elsewhere/precious.dll")), "precious");
  EXPECT_TRUE(QFileInfo::exists(path("elsewhere")));
}

TEST_F(PosixUserFolder, FilesAreMadeNewAndPlainOnesRenamedReplacedAndDeleted) {
  auto folder = UserFolder::open(path("user"), false);
  ASSERT_TRUE(folder);
  Problem found = Problem::None;
  auto made = folder->create(QStringLiteral("new.part"), &found);
  ASSERT_TRUE(made);
  EXPECT_TRUE(made->write("fresh") && made->flush());
  EXPECT_FALSE(folder->create(QStringLiteral("new.part"), &found));
  EXPECT_EQ(found, Problem::Exists);
  write(path("user/taken.txt"), "earlier");
  // A refused rename costs nothing: the new file keeps its content and its temporary name, and the
  // next call can still move it elsewhere.
  EXPECT_EQ(made->renameTo(QStringLiteral("taken.txt"), false), Problem::Exists);
  EXPECT_EQ(made->renameTo(QStringLiteral("kept.txt"), false), Problem::None);
  made.reset();
  EXPECT_EQ(read(path("user/kept.txt")), "fresh") << "a renamed file stays";
  EXPECT_EQ(read(path("user/taken.txt")), "earlier");
  EXPECT_FALSE(QFileInfo::exists(path("user/new.part")));
  EXPECT_EQ(folder->read(QStringLiteral("kept.txt"), 1024, &found), QByteArray("fresh"));
  // The limit is in bytes: "fresh" has 5, so with a limit of 3 the read fails as TooLarge and does
  // not return a shortened "fre".
  EXPECT_FALSE(folder->read(QStringLiteral("kept.txt"), 3, &found));
  EXPECT_EQ(found, Problem::TooLarge);
  EXPECT_FALSE(folder->read(QStringLiteral("missing"), 3, &found));
  EXPECT_EQ(found, Problem::Missing);

  auto next = folder->create(QStringLiteral("next"), &found);
  ASSERT_TRUE(next && next->write("next"));
  // With true, the plain file that holds the name is replaced; the same target was refused above
  // with false.
  EXPECT_EQ(next->renameTo(QStringLiteral("taken.txt"), true), Problem::None);
  EXPECT_EQ(read(path("user/taken.txt")), "next");
  // Renaming an existing entry has no way to replace: kept.txt is taken, so the answer is Exists
  // and taken.txt stays for the next call.
  EXPECT_EQ(folder->renameExisting(QStringLiteral("taken.txt"), QStringLiteral("kept.txt")),
            Problem::Exists);
  EXPECT_EQ(folder->renameExisting(QStringLiteral("taken.txt"), QStringLiteral("aside")),
            Problem::None);
  EXPECT_EQ(read(path("user/aside")), "next");
  EXPECT_EQ(folder->removeExisting(QStringLiteral("aside")), Problem::None);
  EXPECT_FALSE(QFileInfo::exists(path("user/aside")));
  EXPECT_EQ(folder->removeExisting(QStringLiteral("aside")), Problem::Missing);

  // A name must be a single entry of the folder. The third path leads to a real file, yet the
  // answer is BadName and not Exists, so the name is judged before anything is looked up.
  for (const char* bad : {"", ".", "..", "../elsewhere/precious.dll", "a/b"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(folder->create(QString::fromUtf8(bad), &found));
    EXPECT_EQ(found, Problem::BadName);
    EXPECT_EQ(folder->removeExisting(QString::fromUtf8(bad)), Problem::BadName);
  }
  EXPECT_EQ(read(path("elsewhere/precious.dll")), "precious");
}

// Held first, then moved away and a link put in its place: the work stays
// in the folder that was opened.
TEST_F(PosixUserFolder, ALinkPutInTheFoldersPlaceLaterGetsNothing) {
  // Opened before the swap. From here on the path "user" and the held folder part ways: the path
  // leads to "elsewhere", the object to "moved".
  auto folder = UserFolder::open(path("user"), false);
  ASSERT_TRUE(folder);
  write(path("user/store.json"), "own");
  ASSERT_TRUE(QDir(m_root.path()).rename(QStringLiteral("user"), QStringLiteral("moved")));
  ASSERT_TRUE(QFile::link(path("elsewhere"), path("user")));
  // Both folders now hold a store.json, so a removal that went by the path would delete this one.
  write(path("elsewhere/store.json"), "theirs");

  // "elsewhere" already has a precious.dll, so going by the path would give Exists; success shows
  // that the file was made in the moved folder.
  auto made = folder->create(QStringLiteral("precious.dll"));
  ASSERT_TRUE(made);
  EXPECT_EQ(made->renameTo(QStringLiteral("report.txt"), false), Problem::None);
  EXPECT_EQ(folder->removeExisting(QStringLiteral("store.json")), Problem::None);
  EXPECT_TRUE(QFileInfo::exists(path("moved/report.txt")));
  EXPECT_FALSE(QFileInfo::exists(path("moved/store.json")));
  EXPECT_EQ(read(path("elsewhere/store.json")), "theirs");
  EXPECT_EQ(read(path("elsewhere/precious.dll")), "precious");
  EXPECT_FALSE(QFileInfo::exists(path("elsewhere/report.txt")));
}

}  // namespace
}  // namespace tarvolo
