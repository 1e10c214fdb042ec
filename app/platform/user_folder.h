#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

#include "platform/environment.h"

namespace tarvolo {

// A folder the user (and any program of theirs) controls, for the program
// that runs as administrator: the store's folder, the Desktop or Documents
// a report is saved to, the per-user folder of earlier versions. Every
// file there is made, read, renamed and deleted through this, never by
// path:
//   - the folder is opened once and held; a link or junction in its place
//     is refused (Windows: FILE_FLAG_OPEN_REPARSE_POINT and its attributes;
//     Linux: O_DIRECTORY | O_NOFOLLOW and fstat), and what follows happens
//     in the folder that was opened, whatever is put in its place later;
//   - each entry is opened relative to the held folder without following a
//     link, and refused when it is a link, a junction or not a plain file;
//   - a file is made only under a name that is free (CREATE_NEW, O_EXCL),
//     and renamed or deleted through its own handle (Windows:
//     FileRenameInformation with the held folder as RootDirectory,
//     FileDispositionInfo; Linux: renameat and unlinkat in the held folder);
//   - a name that was there before is deleted or renamed only when it is a
//     plain file with no other name (no hard link to another file), checked
//     through its handle, and it is replaced only by a rename that never
//     follows a link.
// Windows: platform/windows/windows_user_folder; Linux: its twin,
// platform/linux/posix_user_folder.
class UserFolder {
 public:
  enum class Problem {
    None,
    Missing,   // no entry of that name
    Exists,    // the name is taken
    Link,      // a link, a junction, a reparse point or a hard link
    NotAFile,  // a folder, a device
    BadName,   // not one plain name of this folder
    TooLarge,  // larger than the reader takes
    NoRoom,    // the disk is full
    Denied,    // no right to it, or a read-only disk
    Failed,    // anything else (rights, the disk)
  };

  // A file this program just made in the folder, open for writing. Unless
  // it was renamed, it is deleted (through its handle) when it goes.
  class NewFile {
   public:
    virtual ~NewFile() = default;
    // False when not all of `bytes` could be written.
    virtual bool write(const QByteArray& bytes) = 0;
    // Writes what is buffered through to the disk; false when that fails.
    virtual bool flush() = 0;
    // Gives the file the name `name` of the same folder. Without `replace`
    // the name must be free; with it, only a plain file there is replaced
    // (a link, junction or folder there makes it fail with Link or
    // NotAFile).
    virtual Problem renameTo(const QString& name, bool replace) = 0;
  };

  virtual ~UserFolder() = default;

  // Opens the folder at `path` (native or '/' separators). With `create`, a
  // missing last folder is made inside its parent, which is opened the
  // same way. Null, with the reason in `problem`, when it cannot be held.
  static std::unique_ptr<UserFolder> open(const QString& path, bool create,
                                          QString* problem = nullptr);

  // The path it was opened by (what it names may have changed since).
  virtual QString path() const = 0;

  // An existing plain file's content, at most `largest` bytes (more is
  // TooLarge). Nothing, with the problem, otherwise.
  virtual std::optional<QByteArray> read(const QString& name, qint64 largest,
                                         Problem* problem = nullptr) const = 0;

  // A new file under `name`, which must be free (Exists otherwise: never
  // replaced, never followed).
  virtual std::unique_ptr<NewFile> create(const QString& name, Problem* problem = nullptr) = 0;

  // Renames an existing file that was there before to `newName`, which must
  // be free; deletes one. Only a plain file with no other name is renamed
  // or deleted; anything else stays, with the reason.
  virtual Problem renameExisting(const QString& name, const QString& newName) = 0;
  virtual Problem removeExisting(const QString& name) = 0;

  // Whether an entry of that name is there (a link counts, not followed).
  virtual bool contains(const QString& name) const = 0;

  // Whether `path` names this very folder (the same file system object,
  // whatever the path).
  virtual bool isFolder(const QString& path) const = 0;

  // The user's local application data folder, native separators, without a
  // separator at its end. Windows: from FOLDERID_LocalAppData, never the
  // LOCALAPPDATA variable, which the user sets for their programs. The
  // Linux twin has no known folders: the LOCALAPPDATA its test bed sets,
  // else the temporary directory. Empty when there is none.
  static QString localAppData(const Environment& environment);

  // The problem for a person to read, in English, for logs.
  static QString describe(Problem problem);
};

}  // namespace tarvolo
