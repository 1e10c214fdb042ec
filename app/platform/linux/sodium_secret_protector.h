#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include "platform/secret_protector.h"

namespace tarvolo {

// The Linux stand-in for per-user data protection: authenticated encryption
// (XSalsa20-Poly1305) under a random key kept in a file that only its owner
// can read. The key file is made on first use, written whole before it is
// put in place; one that cannot serve is replaced by a new key.
class SodiumSecretProtector final : public SecretProtector {
 public:
  explicit SodiumSecretProtector(QString keyFilePath);
  QString protect(const QString& plain) override;
  std::optional<QString> unprotect(const QString& protectedText) override;

 private:
  const QByteArray& key();  // loads or creates the key; throws Failure
  // The key of the key file; nothing when there is none (`problem` empty)
  // or it cannot serve (`problem` says why).
  std::optional<QByteArray> readKey(QString* problem) const;
  // A new key in the key file; empty when another process made the file
  // first (without `replace`). Throws Failure.
  QByteArray writeNewKey(bool replace) const;
  QString m_keyFilePath;
  QByteArray m_key;
};

}  // namespace tarvolo
