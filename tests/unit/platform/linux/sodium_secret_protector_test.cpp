/*
 * Seals text under a key kept in a file and checks both directions against real files in temporary
 * folders. The tests call protect first, which leaves a key file on disk, and then unprotect,
 * which gives the text or nothing. Later instances on the same path share the key through that
 * file alone. The remaining cases spoil the key file or block its folder, and expect either a new
 * key or a Failure.
 */
#include "platform/linux/sodium_secret_protector.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>

#include "platform/failure.h"

namespace tarvolo {
namespace {

TEST(SodiumSecretProtector, RoundTripsTextAndNeverShowsItInPlainForm) {
  QTemporaryDir dir;
  // The keys folder does not exist in the fresh temporary folder, so protect also has to create
  // the parent of the key file.
  SodiumSecretProtector protector(dir.filePath(QStringLiteral("keys/secret.key")));
  const QString secret = QStringLiteral("توکن mJ8+/= token-value");
  const QString sealed = protector.protect(secret);
  EXPECT_FALSE(sealed.contains(QStringLiteral("token-value")));
  EXPECT_NE(sealed, protector.protect(secret));  // a new nonce each time
  EXPECT_EQ(protector.unprotect(sealed), secret);
  // An empty text must come back as a present value that is empty, which differs from the
  // std::nullopt given for values that cannot be read.
  EXPECT_EQ(protector.unprotect(protector.protect(QString())), QString());

  const auto permissions = QFile::permissions(dir.filePath(QStringLiteral("keys/secret.key")));
  // Qt reports the current user's rights as User flags beside the Owner flags, so both are masked
  // off. A bit left over would mean group, others or execute rights.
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

  // The damage is done on the decoded bytes, so the text stays valid base64 of the same length and
  // just its content is wrong.
  QByteArray bytes = QByteArray::fromBase64(sealed.toLatin1());
  bytes[bytes.size() - 1] = char(bytes[bytes.size() - 1] ^ 0x01);
  const QString tampered = QString::fromLatin1(bytes.toBase64());
  // The other values fail earlier: one is not base64, one decodes to three bytes, and one is
  // empty.
  for (const QString& bad :
       {tampered, QStringLiteral("not base64 !"), QStringLiteral("AAAA"), QString()}) {
    EXPECT_EQ(mine.unprotect(bad), std::nullopt) << bad.toStdString();
  }
}

TEST(SodiumSecretProtector, KeyStaysTheSameAcrossInstances) {
  QTemporaryDir dir;
  const QString keyFile = dir.filePath(QStringLiteral("secret.key"));
  // This temporary instance is gone after the statement, so the next one can get the key only from
  // the file.
  const QString sealed = SodiumSecretProtector(keyFile).protect(QStringLiteral("kept"));
  EXPECT_EQ(SodiumSecretProtector(keyFile).unprotect(sealed), QStringLiteral("kept"));
}

TEST(SodiumSecretProtector, AKeyFileThatCannotServeIsReplacedByANewKey) {
  struct Case {
    const char* name;
    // Runs on a key file that already exists and damages it in place.
    std::function<void(const QString&)> spoil;
  };
  const Case cases[] = {
      {"empty, as a crash while it was first written left it",
       [](const QString& file) { QFile(file).open(QIODevice::WriteOnly | QIODevice::Truncate); }},
      {"cut short",
       [](const QString& file) {
         QFile key(file);
         ASSERT_TRUE(key.open(QIODevice::ReadWrite));
         // Keeps the first 7 of the 32 bytes.
         key.resize(7);
       }},
      {"readable by others",
       [](const QString& file) {
         // The key bytes stay intact here, so the permissions alone must cause the replacement.
         QFile::setPermissions(
             file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
       }},
  };
  for (const Case& c : cases) {
    QTemporaryDir dir;
    const QString keyFile = dir.filePath(QStringLiteral("secret.key"));
    const QString old = SodiumSecretProtector(keyFile).protect(QStringLiteral("old"));
    c.spoil(keyFile);

    // A new instance meets the spoiled file, with no key held over from the one that wrote it.
    SodiumSecretProtector renewed(keyFile);
    const QString sealed = renewed.protect(QStringLiteral("new"));
    EXPECT_EQ(renewed.unprotect(sealed), QStringLiteral("new")) << c.name;
    // Replacing the key gives up whatever the old one sealed: such values read as nothing and do
    // not throw.
    EXPECT_EQ(renewed.unprotect(old), std::nullopt) << c.name;
    EXPECT_EQ(QFileInfo(keyFile).size(), 32) << c.name;
    EXPECT_EQ(QFile::permissions(keyFile) &
                  (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFileDevice::Permissions())
        << c.name;
    // The new key is the one every later use reads.
    EXPECT_EQ(SodiumSecretProtector(keyFile).unprotect(sealed), QStringLiteral("new")) << c.name;
    // The listing shows the key alone, so no spoiled copy or temporary file may stay beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"secret.key"})) << c.name;
  }
}

TEST(SodiumSecretProtector, AFolderThatCannotHoldTheKeyIsAFailure) {
  QTemporaryDir dir;
  QFile blocker(dir.filePath(QStringLiteral("keys")));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));  // a file where the folder should be
  SodiumSecretProtector protector(dir.filePath(QStringLiteral("keys/secret.key")));
  // The constructor above stands outside the expectation: a folder that cannot be made must show
  // up in protect, not earlier.
  EXPECT_THROW(protector.protect(QStringLiteral("x")), Failure);
}

}  // namespace
}  // namespace tarvolo
