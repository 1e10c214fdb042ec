/*
 * Checks sealing and unsealing with a key file in a temporary folder. Values pass from protect to
 * unprotect, and what cannot be opened gives std::nullopt. A key file with too wide permissions is
 * treated as an error: protect throws and makes no new key.
 */
#include "platform/sodium_secret_protector.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "platform/failure.h"

namespace tarvolo {
namespace {

TEST(SodiumSecretProtector, RoundTripsTextAndNeverShowsItInPlainForm) {
  QTemporaryDir dir;
  // The path names a subfolder that is not there yet, so the first protect has to make it.
  SodiumSecretProtector protector(dir.filePath(QStringLiteral("keys/secret.key")));
  const QString secret = QStringLiteral("توکن mJ8+/= token-value");
  const QString sealed = protector.protect(secret);
  EXPECT_FALSE(sealed.contains(QStringLiteral("token-value")));
  EXPECT_NE(sealed, protector.protect(secret));  // a new nonce each time
  EXPECT_EQ(protector.unprotect(sealed), secret);
  // Sealing nothing still gives a value that opens again, as an empty text and not as
  // std::nullopt.
  EXPECT_EQ(protector.unprotect(protector.protect(QString())), QString());

  const auto permissions = QFile::permissions(dir.filePath(QStringLiteral("keys/secret.key")));
  // With the owner's read and write bits removed, no permission may be left.
  EXPECT_EQ(
      permissions & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
      QFileDevice::Permissions());
}

TEST(SodiumSecretProtector, ValuesOfAnotherKeyOrDamagedReadAsNothing) {
  QTemporaryDir dir;
  SodiumSecretProtector mine(dir.filePath(QStringLiteral("a.key")));
  SodiumSecretProtector theirs(dir.filePath(QStringLiteral("b.key")));
  const QString sealed = mine.protect(QStringLiteral("secret"));
  EXPECT_EQ(theirs.unprotect(sealed), std::nullopt);

  QByteArray bytes = QByteArray::fromBase64(sealed.toLatin1());
  // Flips one bit and keeps the length, so a check of size or encoding would not notice it.
  bytes[bytes.size() - 1] = char(bytes[bytes.size() - 1] ^ 0x01);
  const QString tampered = QString::fromLatin1(bytes.toBase64());
  for (const QString& bad :
       {tampered, QStringLiteral("not base64 !"), QStringLiteral("AAAA"), QString()}) {
    EXPECT_EQ(mine.unprotect(bad), std::nullopt) << bad.toStdString();
  }
}

TEST(SodiumSecretProtector, KeyStaysTheSameAcrossInstances) {
  QTemporaryDir dir;
  const QString keyFile = dir.filePath(QStringLiteral("secret.key"));
  // The key must be on disk once protect returns, since this instance does not outlive the line.
  const QString sealed = SodiumSecretProtector(keyFile).protect(QStringLiteral("kept"));
  EXPECT_EQ(SodiumSecretProtector(keyFile).unprotect(sealed), QStringLiteral("kept"));
}

TEST(SodiumSecretProtector, RefusesAKeyFileOthersCanRead) {
  QTemporaryDir dir;
  const QString keyFile = dir.filePath(QStringLiteral("secret.key"));
  // Run for its side effect: it creates the key file whose permissions are widened next.
  SodiumSecretProtector(keyFile).protect(QStringLiteral("x"));
  QFile::setPermissions(keyFile,
                        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
  // A new instance has to open the file itself and so meets the changed permissions.
  SodiumSecretProtector exposed(keyFile);
  EXPECT_THROW(exposed.protect(QStringLiteral("x")), Failure);
}

}  // namespace
}  // namespace tarvolo
