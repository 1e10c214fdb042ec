#pragma once

#include "platform/secret_protector.h"

namespace tarvolo {

// Windows: per-user data protection (DPAPI) without any user interface; the
// protected bytes are kept as base64 text.
class DpapiSecretProtector final : public SecretProtector {
 public:
  QString protect(const QString& plain) override;
  std::optional<QString> unprotect(const QString& protectedText) override;
};

}  // namespace tarvolo
