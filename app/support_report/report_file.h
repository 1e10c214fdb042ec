#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

#include "platform/user_folder.h"

namespace tarvolo {

// Writes a report into a folder whole or not at all: into a temporary
// file of the same folder, flushed, then renamed to its name. Whatever
// fails, the temporary file is removed and no file of that name is left.
// The folder is the user's (the Desktop, which they can redirect): all of
// it goes through UserFolder, so a link or junction in the folder's place
// gives NoFolder, and nothing that was there before, under the report's
// name or the temporary one, is followed, replaced or deleted (Failed).
class ReportFile {
 public:
  enum class Outcome {
    Written,
    NoFolder,  // the folder does not exist
    ReadOnly,  // no file can be made in it
    Full,      // the disk has no room for it
    Failed,    // anything else (the rename, a name taken meanwhile)
  };

  // Writes all of `content` into `file` and flushes it; false when a
  // write or the flush fails. Tests give one that fails on the way.
  using WriteStep = std::function<bool(UserFolder::NewFile& file, const QByteArray& content)>;
  static bool writeAndFlush(UserFolder::NewFile& file, const QByteArray& content);

  // Writes `content` as `folder`/`name`, which must not exist yet.
  static Outcome write(const QString& folder, const QString& name, const QByteArray& content,
                       const WriteStep& step = writeAndFlush);

  // The temporary file's name for `name`.
  static QString temporaryName(const QString& name) {
    return QStringLiteral(".") + name + QStringLiteral(".part");
  }
};

}  // namespace tarvolo
