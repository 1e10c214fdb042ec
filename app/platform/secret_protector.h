#pragma once

#include <QString>
#include <optional>

namespace tarvolo {

// Protects text so that only the current user on this machine can read it
// back (Windows: per-user data protection; Linux: a per-user key file).
class SecretProtector {
 public:
  virtual ~SecretProtector() = default;
  // The protected form, printable ASCII; the same text gives a different
  // form each time. Throws Failure when it cannot protect (no key, no rights);
  // nothing is written then. Synchronous and quick.
  virtual QString protect(const QString& plain) = 0;
  // The plain text, or nothing when the value was not protected for this user
  // (another user or machine, a damaged or tampered value). Throws Failure
  // only when the protection itself is unavailable.
  virtual std::optional<QString> unprotect(const QString& protectedText) = 0;
};

}  // namespace tarvolo
