// The user folder on Windows: a thin adapter over the held folder
// (platform/windows/held_folder), which does the work by handles.
#include <QDir>
#include <algorithm>

#include "platform/user_folder.h"
#include "platform/windows/held_folder.h"
#include "platform/windows/known_folders.h"

namespace tarvolo {
namespace {

using Problem = UserFolder::Problem;
using win32::EntryProblem;
using win32::HeldFolder;
using win32::OwnedHandle;

// Maps each outcome of the held folder to the one callers of UserFolder see. The switch has no
// default, so a compiler can warn about an enumerator left out; Failed, and a value outside the
// list, leave the switch and give Failed.
Problem problemOf(EntryProblem problem) {
  switch (problem) {
    case EntryProblem::None:
      return Problem::None;
    case EntryProblem::Missing:
      return Problem::Missing;
    case EntryProblem::Exists:
      return Problem::Exists;
    case EntryProblem::Link:
      return Problem::Link;
    case EntryProblem::NotAFile:
      return Problem::NotAFile;
    case EntryProblem::BadName:
      return Problem::BadName;
    case EntryProblem::Denied:
      return Problem::Denied;
    case EntryProblem::Failed:
      break;
  }
  return Problem::Failed;
}

// A file with no other name: a hard link's other name may be anywhere.
bool alone(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info{};
  // A failed query counts as not alone, so the callers then refuse the file as a Link.
  return GetFileInformationByHandle(file, &info) && info.nNumberOfLinks == 1;
}

// A file being written, which lasts only if renameTo succeeds: otherwise the destructor removes
// it. It refers to the folder of the WindowsUserFolder that created it, so it must be destroyed
// before that object.
class WindowsNewFile final : public UserFolder::NewFile {
 public:
  WindowsNewFile(const HeldFolder& folder, OwnedHandle file)
      : m_folder(folder), m_file(std::move(file)) {}
  ~WindowsNewFile() override {
    // Runs before the members are destroyed, so the handle is still open and names the file to
    // remove.
    if (!m_renamed) HeldFolder::removeFile(m_file.get());
  }

  bool write(const QByteArray& bytes) override {
    qsizetype done = 0;
    while (done < bytes.size()) {
      DWORD wrote = 0;
      // WriteFile takes a 32-bit count, so the bytes go in pieces of at most 1 MiB: 2.5 MiB takes
      // three calls when each one writes its whole piece.
      const DWORD chunk = DWORD(std::min<qsizetype>(bytes.size() - done, 1 << 20));
      // A call that succeeds but writes nothing also ends the loop, which would otherwise never
      // advance.
      if (!WriteFile(m_file.get(), bytes.constData() + done, chunk, &wrote, nullptr) || wrote == 0)
        return false;
      done += wrote;
    }
    return true;
  }
  bool flush() override { return FlushFileBuffers(m_file.get()) != FALSE; }

  Problem renameTo(const QString& name, bool replace) override {
    const Problem problem =
        problemOf(m_folder.renameFile(m_file.get(), name.toStdWString(), replace));
    // Set only on success: after a refused rename, such as Exists without replace, the caller may
    // try another name, and the destructor still cleans up.
    if (problem == Problem::None) m_renamed = true;
    return problem;
  }

 private:
  const HeldFolder& m_folder;
  OwnedHandle m_file;
  bool m_renamed = false;
};

class WindowsUserFolder final : public UserFolder {
 public:
  WindowsUserFolder(QString path, std::unique_ptr<HeldFolder> folder)
      : m_path(std::move(path)), m_folder(std::move(folder)) {}

  QString path() const override { return m_path; }

  std::optional<QByteArray> read(const QString& name, qint64 largest,
                                 Problem* problem) const override {
    // Takes the result when the caller passes null, so the code below can write through the
    // pointer unchecked.
    Problem ignored;
    if (!problem) problem = &ignored;
    EntryProblem found = EntryProblem::None;
    OwnedHandle file = m_folder->openFile(name.toStdWString(), FILE_READ_DATA, &found);
    if (!file) {
      *problem = problemOf(found);
      return std::nullopt;
    }
    QByteArray content;
    char buffer[65536];
    for (;;) {
      DWORD got = 0;
      if (!ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) {
        *problem = Problem::Failed;
        return std::nullopt;
      }
      // A successful read of zero bytes is the end of the file; a shorter read than asked for is
      // not.
      if (got == 0) break;
      content.append(buffer, qsizetype(got));
      // Checked after each piece, so memory holds at most one buffer more than the limit. With a
      // limit of 100000, a large file read in full pieces stops at 131072 bytes; a file of exactly
      // 100000 passes.
      if (content.size() > largest) {
        *problem = Problem::TooLarge;
        return std::nullopt;
      }
    }
    *problem = Problem::None;
    return content;
  }

  std::unique_ptr<NewFile> create(const QString& name, Problem* problem) override {
    EntryProblem found = EntryProblem::None;
    OwnedHandle file = m_folder->createFile(name.toStdWString(), &found);
    // Written on success too, so a caller need not clear it first.
    if (problem) *problem = problemOf(found);
    if (!file) return nullptr;
    return std::make_unique<WindowsNewFile>(*m_folder, std::move(file));
  }

  Problem renameExisting(const QString& name, const QString& newName) override {
    EntryProblem found = EntryProblem::None;
    OwnedHandle file = m_folder->openFile(name.toStdWString(), FILE_READ_ATTRIBUTES, &found);
    if (!file) return problemOf(found);
    // The link count and the rename use the same handle, so the file checked is the file renamed,
    // even if the name comes to mean another one in between.
    if (!alone(file.get())) return Problem::Link;
    return problemOf(m_folder->renameFile(file.get(), newName.toStdWString(), false));
  }

  Problem removeExisting(const QString& name) override {
    EntryProblem found = EntryProblem::None;
    OwnedHandle file = m_folder->openFile(name.toStdWString(), FILE_READ_ATTRIBUTES, &found);
    if (!file) return problemOf(found);
    // As in renameExisting, the check and the removal share one handle.
    if (!alone(file.get())) return Problem::Link;
    return problemOf(HeldFolder::removeFile(file.get()));
  }

  bool contains(const QString& name) const override {
    return m_folder->contains(name.toStdWString());
  }
  bool isFolder(const QString& path) const override {
    return m_folder->isFolder(QDir::toNativeSeparators(path).toStdWString());
  }

 private:
  QString m_path;
  std::unique_ptr<HeldFolder> m_folder;
};

}  // namespace

QString UserFolder::localAppData(const Environment& environment) {
  Q_UNUSED(environment);  // the user's variables never name it
  return QString::fromStdWString(win32::knownFolderPath(win32::KnownFolder::LocalAppData));
}

std::unique_ptr<UserFolder> UserFolder::open(const QString& path, bool create, QString* problem) {
  const QString native = QDir::toNativeSeparators(path);
  std::wstring reason;
  // The reason is passed on only when opening fails; on success the caller's text stays as it was.
  auto folder = HeldFolder::open(native.toStdWString(), create, &reason);
  if (!folder) {
    if (problem) *problem = QString::fromStdWString(reason);
    return nullptr;
  }
  return std::make_unique<WindowsUserFolder>(native, std::move(folder));
}

}  // namespace tarvolo
