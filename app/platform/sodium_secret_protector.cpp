/*
 * Seals texts with libsodium's secretbox and hands them out as base64, with the nonce and tag
 * packed in front of the ciphertext. Both directions first fetch the key, which is read from its
 * file, or made there, on first use and then kept in m_key. Trouble with the key throws Failure,
 * while a text that cannot be opened only gives nothing.
 */
#include "platform/sodium_secret_protector.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

#include "platform/failure.h"

namespace tarvolo {
namespace {

// Reads errno for its last part, so a caller with no failed system call behind it sets errno
// first.
Failure keyFailure(const QString& path, const char* what) {
  return Failure(
      QStringLiteral("secret key file %1: %2: %3")
          .arg(path, QString::fromLatin1(what), QString::fromLocal8Bit(strerror(errno))));
}

// One read may deliver fewer bytes than asked, so it repeats until `size` is reached; an early end
// of file counts as failure.
bool readExactly(int fd, unsigned char* out, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::read(fd, out + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool writeExactly(int fd, const unsigned char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

SodiumSecretProtector::SodiumSecretProtector(QString keyFilePath)
    : m_keyFilePath(std::move(keyFilePath)) {}

const QByteArray& SodiumSecretProtector::key() {
  // m_key is filled only after a complete read or write, so a failed attempt leaves it empty and
  // the next call starts over.
  if (!m_key.isEmpty()) return m_key;
  if (sodium_init() < 0) throw Failure(QStringLiteral("libsodium could not be initialised"));

  const QByteArray path = QFile::encodeName(m_keyFilePath);
  QDir().mkpath(QFileInfo(m_keyFilePath).absolutePath());
  QByteArray key(crypto_secretbox_KEYBYTES, '\0');
  auto* bytes = reinterpret_cast<unsigned char*>(key.data());

  int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  // Only a missing file leads to a new key. Replacing one that merely failed to open would make
  // every text sealed under it unreadable.
  if (fd < 0 && errno == ENOENT) {
    // Created exclusively with owner-only rights, so no other user ever
    // sees the key, not even for a moment.
    fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) throw keyFailure(m_keyFilePath, "cannot create");
    randombytes_buf(bytes, key.size());
    const bool written = writeExactly(fd, bytes, key.size()) && ::fsync(fd) == 0;
    ::close(fd);
    // A partly written key must not stay, or later calls would find the file and reject it as too
    // short.
    if (!written) {
      ::unlink(path.constData());
      throw keyFailure(m_keyFilePath, "cannot write");
    }
    m_key = key;
    return m_key;
  }
  if (fd < 0) throw keyFailure(m_keyFilePath, "cannot open");

  struct stat info {};
  // Asked of the open descriptor, not the path, so the file checked is the file read. Mode 0640
  // leaves 040 after the mask and is refused; 0600 leaves 0.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
      (info.st_mode & 077) != 0) {
    ::close(fd);
    errno = EPERM;
    throw keyFailure(m_keyFilePath, "must be a regular file of this user, readable by it alone");
  }
  const bool complete = readExactly(fd, bytes, key.size());
  ::close(fd);
  if (!complete) {
    errno = EIO;
    throw keyFailure(m_keyFilePath, "is too short");
  }
  m_key = key;
  return m_key;
}

QString SodiumSecretProtector::protect(const QString& plain) {
  const QByteArray& secretKey = key();
  const QByteArray message = plain.toUtf8();
  // Layout: nonce (24 bytes), tag (16), ciphertext as long as the message. Three bytes of text
  // give 43 sealed bytes, or 60 base64 characters.
  QByteArray sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + message.size(), '\0');
  auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
  // A fresh nonce for each call, since secretbox must not reuse one under the same key.
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                        reinterpret_cast<const unsigned char*>(message.constData()),
                        static_cast<unsigned long long>(message.size()), nonce,
                        reinterpret_cast<const unsigned char*>(secretKey.constData()));
  return QString::fromLatin1(sealed.toBase64());
}

std::optional<QString> SodiumSecretProtector::unprotect(const QString& protectedText) {
  const QByteArray& secretKey = key();
  auto decoded = QByteArray::fromBase64Encoding(protectedText.toLatin1(),
                                                QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return std::nullopt;
  const QByteArray sealed = *decoded;
  const qsizetype overhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
  // Keeps the message size below from going negative; exactly 40 bytes is a sealed empty text.
  if (sealed.size() < overhead) return std::nullopt;
  QByteArray message(sealed.size() - overhead, '\0');
  const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.constData());
  // The tag is verified first, so a changed byte or another key ends here.
  if (crypto_secretbox_open_easy(
          reinterpret_cast<unsigned char*>(message.data()), nonce + crypto_secretbox_NONCEBYTES,
          static_cast<unsigned long long>(sealed.size() - crypto_secretbox_NONCEBYTES), nonce,
          reinterpret_cast<const unsigned char*>(secretKey.constData())) != 0) {
    return std::nullopt;
  }
  return QString::fromUtf8(message);
}

}  // namespace tarvolo
