#pragma once

#include <QByteArray>
#include <QString>

#include "platform/secret_protector.h"

namespace tarvolo {

// The Linux stand-in for per-user data protection: authenticated encryption
// (XSalsa20-Poly1305) under a random key kept in a file that only its owner
// can read. The key file is made on first use.
class SodiumSecretProtector final : public SecretProtector {
 public:
  explicit SodiumSecretProtector(QString keyFilePath);
  QString protect(const QString& plain) override;
  std::optional<QString> unprotect(const QString& protectedText) override;

 private:
  const QByteArray& key();  // loads or creates the key; throws Failure
  QString m_keyFilePath;
  QByteArray m_key;
};

}  // namespace tarvolo
