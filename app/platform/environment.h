#pragma once

#include <QString>
#include <optional>

namespace tarvolo {

// Environment variables and the system's temporary directory.
class Environment {
 public:
  virtual ~Environment() = default;
  // The variable's value (possibly empty), or nothing when it is not set.
  // Never throws.
  virtual std::optional<QString> variable(const QString& name) const = 0;
  // The system's folder for temporary files, native separators. Never throws.
  virtual QString tempDirectory() const = 0;
};

}  // namespace tarvolo
