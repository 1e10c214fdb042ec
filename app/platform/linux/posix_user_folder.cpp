// The Linux twin of the Windows user folder: the folder held by a
// descriptor opened with O_DIRECTORY | O_NOFOLLOW, every entry reached with
// openat relative to it without following a link, made with O_EXCL, and
// renamed and deleted with renameat and unlinkat in the held folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <cerrno>

#include "platform/user_folder.h"

namespace tarvolo {
namespace {

using Problem = UserFolder::Problem;

bool isPlainName(const QString& name) {
  return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
         !name.contains(QLatin1Char('/')) && !name.contains(QChar(0)) && name.size() <= 255;
}

Problem problemOf(int error) {
  switch (error) {
    case ENOENT:
      return Problem::Missing;
    case EEXIST:
      return Problem::Exists;
    case ELOOP:
      return Problem::Link;
    case EISDIR:
    case ENOTDIR:
      return Problem::NotAFile;
    case ENOSPC:
    case EDQUOT:
      return Problem::NoRoom;
    case EACCES:
    case EPERM:
    case EROFS:
      return Problem::Denied;
    default:
      return Problem::Failed;
  }
}

// A plain file, or why not; with `alone`, one with no other name.
Problem kindOf(const struct stat& info, bool alone) {
  if (S_ISLNK(info.st_mode)) return Problem::Link;
  if (!S_ISREG(info.st_mode)) return Problem::NotAFile;
  if (alone && info.st_nlink != 1) return Problem::Link;
  return Problem::None;
}

// Opens a folder without following a link in its place, relative to
// `parent` (or by path with AT_FDCWD).
int openFolder(int parent, const QByteArray& path, Problem* problem) {
  const int folder =
      ::openat(parent, path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) {
    // O_NOFOLLOW with O_DIRECTORY gives ENOTDIR for a link to a folder.
    struct stat info {};
    const int error = errno;
    *problem = ::fstatat(parent, path.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                       S_ISLNK(info.st_mode)
                   ? Problem::Link
                   : problemOf(error);
    return -1;
  }
  struct stat info {};
  if (::fstat(folder, &info) != 0 || !S_ISDIR(info.st_mode)) {
    ::close(folder);
    *problem = Problem::NotAFile;
    return -1;
  }
  *problem = Problem::None;
  return folder;
}

class PosixUserFolder;

class PosixNewFile final : public UserFolder::NewFile {
 public:
  PosixNewFile(int folder, int file, QByteArray name)
      : m_folder(folder), m_file(file), m_name(std::move(name)) {}
  ~PosixNewFile() override {
    if (!m_renamed && sameFile(m_name)) ::unlinkat(m_folder, m_name.constData(), 0);
    ::close(m_file);
  }

  bool write(const QByteArray& bytes) override {
    qsizetype done = 0;
    while (done < bytes.size()) {
      const ssize_t wrote = ::write(m_file, bytes.constData() + done, size_t(bytes.size() - done));
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) return false;
      done += wrote;
    }
    return true;
  }
  bool flush() override { return ::fsync(m_file) == 0; }

  Problem renameTo(const QString& name, bool replace) override {
    if (!isPlainName(name)) return Problem::BadName;
    const QByteArray target = QFile::encodeName(name);
    // Our file must still be under its name: it is what gets renamed.
    if (!sameFile(m_name)) return Problem::Failed;
    if (replace) {
      struct stat there {};
      if (::fstatat(m_folder, target.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0) {
        if (const Problem problem = kindOf(there, false); problem != Problem::None) return problem;
      } else if (errno != ENOENT) {
        return problemOf(errno);
      }
      // renameat replaces the entry itself and never follows a link there.
      if (::renameat(m_folder, m_name.constData(), m_folder, target.constData()) != 0)
        return problemOf(errno);
    } else if (::renameat2(m_folder, m_name.constData(), m_folder, target.constData(),
                           RENAME_NOREPLACE) != 0) {
      return problemOf(errno);
    }
    m_renamed = true;
    return Problem::None;
  }

 private:
  bool sameFile(const QByteArray& name) const {
    struct stat mine {};
    struct stat there {};
    return ::fstat(m_file, &mine) == 0 &&
           ::fstatat(m_folder, name.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
           mine.st_dev == there.st_dev && mine.st_ino == there.st_ino;
  }

  int m_folder;
  int m_file;
  QByteArray m_name;
  bool m_renamed = false;
};

class PosixUserFolder final : public UserFolder {
 public:
  PosixUserFolder(QString path, int folder) : m_path(std::move(path)), m_folder(folder) {}
  ~PosixUserFolder() override { ::close(m_folder); }

  QString path() const override { return m_path; }

  std::optional<QByteArray> read(const QString& name, qint64 largest,
                                 Problem* problem) const override {
    Problem ignored;
    if (!problem) problem = &ignored;
    const int file = openEntry(name, O_RDONLY, problem);
    if (file < 0) return std::nullopt;
    QByteArray content;
    char buffer[65536];
    for (;;) {
      const ssize_t got = ::read(file, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        *problem = problemOf(errno);
        ::close(file);
        return std::nullopt;
      }
      if (got == 0) break;
      content.append(buffer, got);
      if (content.size() > largest) {
        *problem = Problem::TooLarge;
        ::close(file);
        return std::nullopt;
      }
    }
    ::close(file);
    *problem = Problem::None;
    return content;
  }

  std::unique_ptr<NewFile> create(const QString& name, Problem* problem) override {
    Problem ignored;
    if (!problem) problem = &ignored;
    if (!isPlainName(name)) {
      *problem = Problem::BadName;
      return nullptr;
    }
    const QByteArray encoded = QFile::encodeName(name);
    const int file = ::openat(m_folder, encoded.constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file < 0) {
      *problem = problemOf(errno);
      return nullptr;
    }
    *problem = Problem::None;
    return std::make_unique<PosixNewFile>(m_folder, file, encoded);
  }

  Problem renameExisting(const QString& name, const QString& newName) override {
    if (!isPlainName(newName)) return Problem::BadName;
    Problem problem = Problem::None;
    const int file = openEntry(name, O_PATH, &problem, true);
    if (file < 0) return problem;
    const QByteArray from = QFile::encodeName(name);
    const QByteArray to = QFile::encodeName(newName);
    const Problem done = stillThere(file, from)
                             ? (::renameat2(m_folder, from.constData(), m_folder, to.constData(),
                                            RENAME_NOREPLACE) == 0
                                    ? Problem::None
                                    : problemOf(errno))
                             : Problem::Failed;
    ::close(file);
    return done;
  }

  Problem removeExisting(const QString& name) override {
    Problem problem = Problem::None;
    const int file = openEntry(name, O_PATH, &problem, true);
    if (file < 0) return problem;
    const QByteArray encoded = QFile::encodeName(name);
    // unlinkat removes the entry itself: a link put there meanwhile would
    // be removed, never what it leads to.
    const Problem done =
        stillThere(file, encoded)
            ? (::unlinkat(m_folder, encoded.constData(), 0) == 0 ? Problem::None : problemOf(errno))
            : Problem::Failed;
    ::close(file);
    return done;
  }

  bool isFolder(const QString& path) const override {
    struct stat mine {};
    struct stat theirs {};
    return ::fstat(m_folder, &mine) == 0 &&
           ::stat(QFile::encodeName(path).constData(), &theirs) == 0 &&
           mine.st_dev == theirs.st_dev && mine.st_ino == theirs.st_ino;
  }

  bool contains(const QString& name) const override {
    if (!isPlainName(name)) return false;
    struct stat info {};
    return ::fstatat(m_folder, QFile::encodeName(name).constData(), &info, AT_SYMLINK_NOFOLLOW) ==
               0 ||
           errno != ENOENT;
  }

 private:
  // An existing plain file of the folder, opened without following a link
  // (O_NOFOLLOW: a link gives ELOOP, or is opened itself with O_PATH).
  int openEntry(const QString& name, int mode, Problem* problem, bool alone = false) const {
    if (!isPlainName(name)) {
      *problem = Problem::BadName;
      return -1;
    }
    const int file = ::openat(m_folder, QFile::encodeName(name).constData(),
                              mode | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (file < 0) {
      *problem = problemOf(errno);
      return -1;
    }
    struct stat info {};
    *problem = ::fstat(file, &info) == 0 ? kindOf(info, alone) : Problem::Failed;
    if (*problem != Problem::None) {
      ::close(file);
      return -1;
    }
    return file;
  }

  bool stillThere(int file, const QByteArray& name) const {
    struct stat mine {};
    struct stat there {};
    return ::fstat(file, &mine) == 0 &&
           ::fstatat(m_folder, name.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
           mine.st_dev == there.st_dev && mine.st_ino == there.st_ino;
  }

  QString m_path;
  int m_folder;
};

}  // namespace

QString UserFolder::localAppData(const Environment& environment) {
  return QDir::toNativeSeparators(
      environment.variable(QStringLiteral("LOCALAPPDATA")).value_or(environment.tempDirectory()));
}

std::unique_ptr<UserFolder> UserFolder::open(const QString& givenPath, bool create,
                                             QString* problem) {
  QString path = QDir::cleanPath(QDir::fromNativeSeparators(givenPath));
  Problem found = Problem::None;
  int folder = path.isEmpty() ? -1 : openFolder(AT_FDCWD, QFile::encodeName(path), &found);
  if (path.isEmpty()) found = Problem::BadName;
  if (folder < 0 && found == Problem::Missing && create) {
    const qsizetype cut = path.lastIndexOf(QLatin1Char('/'));
    const QString name = path.mid(cut + 1);
    const QString parentPath = cut <= 0 ? QStringLiteral("/") : path.left(cut);
    Problem parentFound = Problem::None;
    const int parent =
        isPlainName(name) ? openFolder(AT_FDCWD, QFile::encodeName(parentPath), &parentFound) : -1;
    if (parent < 0) {
      if (problem)
        *problem = QStringLiteral("%1: %2").arg(
            parentPath, describe(isPlainName(name) ? parentFound : Problem::BadName));
      return nullptr;
    }
    const QByteArray encoded = QFile::encodeName(name);
    if (::mkdirat(parent, encoded.constData(), 0700) != 0 && errno != EEXIST) {
      found = problemOf(errno);
    } else {
      folder = openFolder(parent, encoded, &found);
    }
    ::close(parent);
  }
  if (folder < 0) {
    if (problem) *problem = QStringLiteral("%1: %2").arg(path, describe(found));
    return nullptr;
  }
  return std::make_unique<PosixUserFolder>(QDir::toNativeSeparators(path), folder);
}

}  // namespace tarvolo
