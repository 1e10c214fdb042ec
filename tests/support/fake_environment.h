#pragma once

#include <QMap>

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

}  // namespace tarvolo::testing
