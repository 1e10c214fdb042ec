/*
 * Reads the process's environment through Qt, telling a variable that is not set (nullopt) from
 * one set to empty text.
 */
#include "platform/qt/system_environment.h"

#include <QDir>

namespace tarvolo {

std::optional<QString> SystemEnvironment::variable(const QString& name) const {
  if (!qEnvironmentVariableIsSet(name.toLocal8Bit().constData())) return std::nullopt;
  return qEnvironmentVariable(name.toLocal8Bit().constData());
}

QString SystemEnvironment::tempDirectory() const { return QDir::tempPath(); }

}  // namespace tarvolo
