/*
 * Carries texts through Windows data protection as UTF-8 bytes and keeps the result as base64,
 * since the protected bytes are binary. Failing to protect throws, while failing to read back
 * gives nothing.
 */
#include "platform/windows/dpapi_secret_protector.h"

#include <QByteArray>

#include "platform/failure.h"
#include "platform/windows/data_protection.h"

namespace tarvolo {

QString DpapiSecretProtector::protect(const QString& plain) {
  const std::optional<std::string> sealed = win32::protectForUser(plain.toUtf8().toStdString());
  if (!sealed) throw Failure(QStringLiteral("Windows data protection is not available"));
  return QString::fromLatin1(QByteArray::fromStdString(*sealed).toBase64());
}

std::optional<QString> DpapiSecretProtector::unprotect(const QString& protectedText) {
  auto decoded = QByteArray::fromBase64Encoding(protectedText.toLatin1(),
                                                QByteArray::AbortOnBase64DecodingErrors);
  // Stray characters stop the decoding instead of being skipped, so damaged text never reaches
  // Windows.
  if (!decoded) return std::nullopt;
  const QByteArray sealed = *decoded;
  const std::optional<std::string> plain = win32::unprotectForUser(sealed.toStdString());
  if (!plain) return std::nullopt;
  return QString::fromUtf8(QByteArray::fromStdString(*plain));
}

}  // namespace tarvolo
