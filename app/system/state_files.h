#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "system/state_directory.h"

namespace tarvolo {

// Text files of the state directory: UTF-8, written whole and flushed,
// entries joined by a line feed; readers accept any line end.
class StateFiles {
 public:
  explicit StateFiles(const StateDirectory& directory) : m_directory(directory) {}

  QString path(const QString& name) const { return m_directory.stateFile(name); }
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
  const StateDirectory& m_directory;
};

}  // namespace tarvolo
