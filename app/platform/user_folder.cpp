/*
 * Turns a problem value into a short fixed English phrase; no folder is touched here.
 */
#include "platform/user_folder.h"

namespace tarvolo {

QString UserFolder::describe(Problem problem) {
  switch (problem) {
    case Problem::None:
      return QStringLiteral("no problem");
    case Problem::Missing:
      return QStringLiteral("missing");
    case Problem::Exists:
      return QStringLiteral("the name is taken");
    case Problem::Link:
      return QStringLiteral("a link, junction or second name of another file");
    case Problem::NotAFile:
      return QStringLiteral("not a plain file");
    case Problem::BadName:
      return QStringLiteral("not a plain name");
    case Problem::TooLarge:
      return QStringLiteral("too large");
    case Problem::NoRoom:
      return QStringLiteral("no room on the disk");
    case Problem::Denied:
      return QStringLiteral("access denied");
    // Leaves the switch for the shared return below, which also answers for a value outside the
    // enumeration. Without a default label, compilers that check enum switches can point out a new
    // enumerator left unhandled.
    case Problem::Failed:
      break;
  }
  return QStringLiteral("failed");
}

}  // namespace tarvolo
