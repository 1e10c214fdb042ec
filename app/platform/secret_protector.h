#pragma once

#include <QString>
#include <optional>

namespace tarvolo {

// Protects text so that only the current user on this machine can read it
// back (Windows: per-user data protection; Linux: a per-user key file).
class SecretProtector {
 public:
  virtual ~SecretProtector() = default;
  // The protected form, printable ASCII. Throws Failure when it cannot protect.
  virtual QString protect(const QString& plain) = 0;
  // The plain text, or nothing when the value was not protected for this user
  // (another user or machine, a damaged value).
  virtual std::optional<QString> unprotect(const QString& protectedText) = 0;
};

}  // namespace tarvolo
