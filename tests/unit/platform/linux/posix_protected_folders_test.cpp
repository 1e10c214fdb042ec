// The Linux twin of the admin-only folders, on real files: "administrators"
// is root, so these run as root (as the tests do in CI).
#include "platform/linux/posix_protected_folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>

#include "fake_environment.h"
#include "platform/failure.h"

namespace tarvolo::testing {
namespace {

// Stands for "not root" as an owner. chown takes the bare number, so no account with this id has
// to exist.
constexpr uid_t kNobody = 65534;

class PosixProtectedFoldersTest : public ::testing::Test {
 protected:
  // A skip here keeps the test body from running. base() is only named, not made, so adminFolder()
  // also has to cope with a ProgramData that is missing.
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, as the elevated program";
    environment.variables[QStringLiteral("ProgramData")] = base();
  }
  QString base() const { return m_root.filePath(QStringLiteral("ProgramData")); }
  // The mode goes to the last part of the path alone; parents made on the way get whatever the
  // umask leaves. It is set by chmod afterwards because creation would mask bits out of it, such
  // as the write bit for others in 0757.
  QString make(const QString& relative, mode_t mode, bool folder = false) const {
    const QString path = m_root.filePath(relative);
    QDir().mkpath(folder ? path : QFileInfo(path).absolutePath());
    if (!folder) {
      QFile file(path);
      file.open(QIODevice::WriteOnly);
    }
    ::chmod(QFile::encodeName(path).constData(), mode);
    return path;
  }
  static mode_t modeOf(const QString& path) {
    struct stat info {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    // Drops the file type bits and keeps the permissions with the setuid, setgid and sticky bits,
    // so a stray special bit would fail a comparison with 0700 as well.
    return info.st_mode & 07777;
  }

  QTemporaryDir m_root;  // root's, 0700, under /tmp (root's, sticky)
  FakeEnvironment environment;
  // Members are built in the order they are declared, so this one must stay below the environment
  // it is given.
  PosixProtectedFolders folders{environment};  // root's, 0700, under /tmp (root's, sticky)
};

TEST_F(PosixProtectedFoldersTest, TheAdminFolderIsMadeOrMadeSafe) {
  const QString folder = folders.adminFolder();
  EXPECT_EQ(folder, base() + QStringLiteral("/Tarvolo"));
  EXPECT_EQ(modeOf(folder), 0700u);
  ::chmod(QFile::encodeName(folder).constData(), 0777);
  // The folder is still root's and only its mode is wrong, so this second call must put 0777 back
  // to 0700 and not refuse the folder.
  EXPECT_EQ(folders.adminFolder(), folder);
  EXPECT_EQ(modeOf(folder), 0700u);
  EXPECT_TRUE(folders.onlyAdminsCanChange(folder));
}

// A loose mode on the folder itself is repaired, but a foreign owner, a link, a plain file or a
// writable parent is not: each must end in a Failure, since whoever is behind it could already
// have a hold on the folder.
TEST_F(PosixProtectedFoldersTest, AnAdminFolderSomeoneElseCouldChangeIsRefused) {
  struct Case {
    const char* name;
    std::function<void(const QString& folder)> spoil;
  };
  const Case cases[] = {
      {"another owner",
       [](const QString& folder) {
         QDir().mkpath(folder);
         (void)::chown(QFile::encodeName(folder).constData(), kNobody, kNobody);
       }},
      {"a link in its place",
       [this](const QString& folder) {
         QDir().mkpath(base() + QStringLiteral("/elsewhere"));
         QFile::link(base() + QStringLiteral("/elsewhere"), folder);
       }},
      {"a file in its place",
       [](const QString& folder) {
         QFile file(folder);
         file.open(QIODevice::WriteOnly);
       }},
      {"a folder above that others can write",
       [this](const QString&) { ::chmod(QFile::encodeName(base()).constData(), 0777); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh base, so the owner, link or file that the case before left at
    // the same path cannot cause the refusal.
    QDir(base()).removeRecursively();
    QDir().mkpath(base());
    const QString folder = base() + QStringLiteral("/Tarvolo");
    c.spoil(folder);
    EXPECT_THROW(folders.adminFolder(), Failure);
  }
}

TEST_F(PosixProtectedFoldersTest, OnlyFilesOfRootInFoldersOfRootAreAdminOnly) {
  struct Case {
    const char* name;
    std::function<QString()> make;
    bool adminOnly;
  };
  // Each case breaks one thing only. 0757 gives write access to others but not the group, and 0775
  // to the group but not others, so the two bits are tested apart.
  const Case cases[] = {
      {"root's file in root's folders", [this] { return make("bin/wg.exe", 0755); }, true},
      {"in a sticky folder others can add to",
       [this] {
         // The sticky bit lets others add files but not rename or delete root's, so root's file in
         // such a folder still counts as admin-only.
         make("sticky", 01777, true);
         return make("sticky/wg.exe", 0755);
       },
       true},
      {"a file others can write", [this] { return make("bin/w1.exe", 0757); }, false},
      {"a file the group can write", [this] { return make("bin/w2.exe", 0775); }, false},
      {"a folder others can write",
       [this] {
         make("open", 0777, true);
         return make("open/wg.exe", 0755);
       },
       false},
      {"another user's file",
       [this] {
         const QString path = make("bin/w3.exe", 0755);
         (void)::chown(QFile::encodeName(path).constData(), kNobody, kNobody);
         return path;
       },
       false},
      {"a link to a file in a folder others can write",
       [this] {
         make("open2", 0777, true);
         const QString target = make("open2/wg.exe", 0755);
         const QString link = m_root.filePath(QStringLiteral("bin/linked.exe"));
         QFile::link(target, link);
         return link;
       },
       false},
      {"a link to root's own file beside it",
       [this] {
         // Both the link and its target are root's, in a folder only root can write, and the
         // answer is still no: a link is refused for being one, wherever it leads.
         const QString target = make("bin/real.exe", 0755);
         const QString link = m_root.filePath(QStringLiteral("bin/alias.exe"));
         QFile::link(target, link);
         return link;
       },
       false},
      {"a file reached through a linked folder",
       [this] {
         // Here the last part is a plain file and the link is further up, so checking the file
         // alone would not be enough.
         make("bin/wg4.exe", 0755);
         QFile::link(m_root.filePath(QStringLiteral("bin")),
                     m_root.filePath(QStringLiteral("via")));
         return m_root.filePath(QStringLiteral("via/wg4.exe"));
       },
       false},
      {"a path with a parent part",
       [this] {
         // The same file would pass as bin/wg5.exe; it is the ".." in the path that gets it
         // refused.
         make("bin/wg5.exe", 0755);
         return m_root.filePath(QStringLiteral("bin/../bin/wg5.exe"));
       },
       false},
      {"nothing there", [this] { return m_root.filePath(QStringLiteral("bin/none.exe")); }, false},
  };
  // Made before the loop because make() would otherwise leave bin to the umask, and with a umask
  // of 002 it would be writable by the group.
  make("bin", 0755, true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case's files are made only now, when its function runs, just before the path is judged.
    EXPECT_EQ(folders.onlyAdminsCanChange(c.make()), c.adminOnly);
  }
}

// The folder a program runs from: root's, and no one else may add to it
// (not even through a sticky bit), on a path without links.
TEST_F(PosixProtectedFoldersTest, AProgramsFolderNoOneElseCanAddTo) {
  struct Case {
    const char* name;
    std::function<QString()> make;
    bool adminOnly;
  };
  // The sticky folder is refused here, although a file inside one passes onlyAdminsCanChange: the
  // bit stops others from replacing entries, not from adding new ones, and a program may load what
  // was added.
  const Case cases[] = {
      {"root's folder in root's folders", [this] { return make("app", 0755, true); }, true},
      {"a folder others can add to", [this] { return make("open-app", 0757, true); }, false},
      {"a sticky one others can add to", [this] { return make("sticky-app", 01777, true); }, false},
      {"another user's",
       [this] {
         const QString path = make("their-app", 0755, true);
         (void)::chown(QFile::encodeName(path).constData(), kNobody, kNobody);
         return path;
       },
       false},
      {"reached through a link",
       [this] {
         make("real-app", 0755, true);
         QFile::link(m_root.filePath(QStringLiteral("real-app")),
                     m_root.filePath(QStringLiteral("linked-app")));
         return m_root.filePath(QStringLiteral("linked-app"));
       },
       false},
      {"in a folder others can write",
       [this] {
         // The inner folder is root's with 0755, but whoever can write to its parent could rename
         // it away and put another in its place.
         make("open", 0777, true);
         return make("open/app", 0755, true);
       },
       false},
      {"with its own files",
       [this] {
         make("full-app/Tarvolo", 0755);
         make("full-app/plugins", 0755, true);
         return m_root.filePath(QStringLiteral("full-app"));
       },
       true},
      {"a library in it others can write",
       [this] {
         // No one else can add to the folder, yet others could rewrite this library, so the
         // entries inside are judged too and not just the folder.
         make("lib-app/libQt6Core.so.6", 0757);
         return m_root.filePath(QStringLiteral("lib-app"));
       },
       false},
      {"a link in it",
       [this] {
         make("link-app", 0755, true);
         QFile::link(QStringLiteral("/tmp"), m_root.filePath(QStringLiteral("link-app/plugins")));
         return m_root.filePath(QStringLiteral("link-app"));
       },
       false},
      {"nothing there", [this] { return m_root.filePath(QStringLiteral("none")); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(folders.onlyAdminsCanAddTo(c.make()), c.adminOnly);
  }
}

}  // namespace
}  // namespace tarvolo::testing
