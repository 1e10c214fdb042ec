#pragma once

#include <QDir>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "platform/protected_folders.h"
#include "run_files/legacy_user_folder.h"

namespace tarvolo {

// Text files of one folder (the old per-user folder, or the program's admin
// folder): UTF-8, written whole and flushed, entries joined by a line feed;
// readers accept any line end.
class StateFiles {
 public:
  explicit StateFiles(const LegacyUserFolder& directory)
      : m_folder([&directory] { return directory.madeFolder(); }) {}
  // The admin folder: only administrators and SYSTEM can read or write it.
  explicit StateFiles(ProtectedFolders& folders)
      : m_folder([&folders] { return folders.adminFolder(); }) {}

  // The file's path; the folder is made (and, for the admin folder, made
  // safe) on every call. Throws Failure when it cannot be.
  QString path(const QString& name) const { return m_folder() + QDir::separator() + name; }
  // The folder itself, made as for path(); throws Failure.
  QString folder() const { return m_folder(); }
  bool exists(const QString& name) const;
  // Replaces the file's content; throws Failure.
  void write(const QString& name, const QString& text) const;
  void writeLines(const QString& name, const QStringList& lines) const;
  // Adds the lines at the end, each with its line feed, in one write,
  // flushed; throws Failure. A crash can cut only the last line short.
  void appendLines(const QString& name, const QStringList& lines) const;
  // Replaces the file's content with a file only its owner can read or
  // write, flushed to disk; throws Failure.
  void writePrivate(const QString& name, const QByteArray& content) const;
  // Deletes the file when it exists; false when it exists and stays.
  bool removeExisting(const QString& name) const;
  // The content, or nothing when the file does not exist; throws Failure when
  // it exists and cannot be read.
  std::optional<QString> read(const QString& name) const;
  // Deletes the file when it exists; every failure is ignored.
  void remove(const QString& name) const;

  // Lines of a text, at any line end, trimmed, without empty ones and repeats.
  static QStringList distinctLines(const QString& text);

 private:
  std::function<QString()> m_folder;
};

}  // namespace tarvolo
