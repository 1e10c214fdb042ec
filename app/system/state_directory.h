#pragma once

#include <QString>

#include "platform/environment.h"

namespace tarvolo {

// The per-user folder of the tunnel backend: the tunnel configuration, the
// split tunnel's records, the downloaded installer and the diagnostic log.
class StateDirectory {
 public:
  explicit StateDirectory(const Environment& environment) : m_environment(environment) {}

  // LOCALAPPDATA (else the temporary directory) joined with "Tarvolo",
  // created with its missing parents on every call. Throws Failure when it
  // cannot be created.
  QString configDir() const;
  // The file of that name in the state directory (the file is not created).
  QString stateFile(const QString& name) const;

 private:
  const Environment& m_environment;
};

}  // namespace tarvolo
