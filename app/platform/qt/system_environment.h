#pragma once

#include "platform/environment.h"

namespace tarvolo {

// The process's own environment and Qt's temporary folder.
class SystemEnvironment final : public Environment {
 public:
  std::optional<QString> variable(const QString& name) const override;
  QString tempDirectory() const override;
};

}  // namespace tarvolo
