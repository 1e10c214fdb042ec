#include "platform/linux/sodium_secret_protector.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <cerrno>
#include <cstring>

#include "platform/failure.h"

namespace tarvolo {
namespace {

Q_LOGGING_CATEGORY(lcSecrets, "tarvolo.secrets")

Failure keyFailure(const QString& path, const char* what) {
  return Failure(
      QStringLiteral("secret key file %1: %2: %3")
          .arg(path, QString::fromLatin1(what), QString::fromLocal8Bit(strerror(errno))));
}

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

std::optional<QByteArray> SodiumSecretProtector::readKey(QString* problem) const {
  const QByteArray path = QFile::encodeName(m_keyFilePath);
  int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    if (errno != ENOENT)
      *problem =
          QStringLiteral("cannot be opened (%1)").arg(QString::fromLocal8Bit(strerror(errno)));
    return std::nullopt;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
      (info.st_mode & 077) != 0) {
    ::close(fd);
    *problem = QStringLiteral("is not a regular file of this user, readable by it alone");
    return std::nullopt;
  }
  QByteArray key(crypto_secretbox_KEYBYTES, '\0');
  const bool complete = readExactly(fd, reinterpret_cast<unsigned char*>(key.data()), key.size());
  ::close(fd);
  if (!complete) {
    *problem = QStringLiteral("is too short");
    return std::nullopt;
  }
  return key;
}

QByteArray SodiumSecretProtector::writeNewKey(bool replace) const {
  const QByteArray path = QFile::encodeName(m_keyFilePath);
  QByteArray key(crypto_secretbox_KEYBYTES, '\0');
  randombytes_buf(reinterpret_cast<unsigned char*>(key.data()), key.size());
  // Written whole beside the key file, then put in its place in one step,
  // so the key file is never seen empty or half written, even after a
  // crash. mkstemp makes it with owner-only rights.
  QByteArray temporary = path + ".new-XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) throw keyFailure(m_keyFilePath, "cannot create");
  const bool written =
      writeExactly(fd, reinterpret_cast<const unsigned char*>(key.constData()), key.size()) &&
      ::fsync(fd) == 0;
  ::close(fd);
  // A new key file must not replace one another process has just made:
  // link() fails when the name exists. A bad one is replaced outright.
  const bool placed = written && (replace ? ::rename(temporary.constData(), path.constData()) == 0
                                          : ::link(temporary.constData(), path.constData()) == 0);
  const int placeError = errno;
  ::unlink(temporary.constData());
  if (!written) throw keyFailure(m_keyFilePath, "cannot write");
  if (!placed) {
    errno = placeError;
    if (placeError == EEXIST) return {};  // another process won: read its key
    throw keyFailure(m_keyFilePath, "cannot be put in place");
  }
  return key;
}

const QByteArray& SodiumSecretProtector::key() {
  if (!m_key.isEmpty()) return m_key;
  if (sodium_init() < 0) throw Failure(QStringLiteral("libsodium could not be initialised"));
  QDir().mkpath(QFileInfo(m_keyFilePath).absolutePath());

  QString problem;
  if (auto existing = readKey(&problem)) return m_key = *existing;
  if (problem.isEmpty()) {
    // No key file yet: the first use makes one.
    m_key = writeNewKey(false);
    if (!m_key.isEmpty()) return m_key;
    if (auto theirs = readKey(&problem)) return m_key = *theirs;
  }
  // A key file that cannot serve (cut short by a crash, unreadable, open to
  // others) would block every secret on every run: a new key replaces it.
  // Values protected with the old key then read as absent.
  qCWarning(lcSecrets).noquote() << "secret key file" << m_keyFilePath << problem
                                 << "; it is replaced by a new key";
  m_key = writeNewKey(true);
  return m_key;
}

QString SodiumSecretProtector::protect(const QString& plain) {
  const QByteArray& secretKey = key();
  const QByteArray message = plain.toUtf8();
  QByteArray sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + message.size(), '\0');
  auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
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
  if (sealed.size() < overhead) return std::nullopt;
  QByteArray message(sealed.size() - overhead, '\0');
  const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.constData());
  if (crypto_secretbox_open_easy(
          reinterpret_cast<unsigned char*>(message.data()), nonce + crypto_secretbox_NONCEBYTES,
          static_cast<unsigned long long>(sealed.size() - crypto_secretbox_NONCEBYTES), nonce,
          reinterpret_cast<const unsigned char*>(secretKey.constData())) != 0) {
    return std::nullopt;
  }
  return QString::fromUtf8(message);
}

}  // namespace tarvolo
