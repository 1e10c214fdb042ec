#pragma once

#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <functional>

#include "platform/environment.h"

namespace tarvolo::testing {

class FakeEnvironment final : public Environment {
 public:
  std::optional<QString> variable(const QString& name) const override {
    auto it = variables.find(name);
    if (it == variables.end()) return std::nullopt;
    return *it;
  }
  QString tempDirectory() const override { return temp; }

  QMap<QString, QString> variables;
  QString temp;
};

// The folder LOCALAPPDATA names in `environment` (else its temporary
// directory), read when asked: a test's own folder in place of the user's
// known folder, on every platform.
inline std::function<QString()> localAppDataOf(const Environment& environment) {
  return [&environment] {
    return environment.variable(QStringLiteral("LOCALAPPDATA"))
        .value_or(environment.tempDirectory());
  };
}

// An environment whose state directory cannot be made: LOCALAPPDATA is
// `local`, where a file already takes the name "Tarvolo".
inline FakeEnvironment blockedStateDirectory(const QTemporaryDir& local) {
  QFile blocker(local.filePath(QStringLiteral("Tarvolo")));
  blocker.open(QIODevice::WriteOnly);
  FakeEnvironment environment;
  environment.variables[QStringLiteral("LOCALAPPDATA")] = local.path();
  return environment;
}

}  // namespace tarvolo::testing
