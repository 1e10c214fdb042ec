/*
 * Fetches the installer into a ".download" file beside the target and moves it into place once it
 * is complete. The coroutine waits first for the HTTP status, then copies the body piece by piece,
 * each wait bounded through DeadlineWait. Any failure in these steps passes the one catch block,
 * which deletes the partial file and throws on. The coroutine uses this object's members after it
 * was suspended, so the object and the network, clock and files it refers to must outlive the
 * task.
 */
#include "tunnel/installer_download.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QPointer>
#include <QSslCertificate>
#include <algorithm>

#include "platform/app_version.h"
#include "platform/coro/deadline_wait.h"
#include "platform/failure.h"

namespace tarvolo {
namespace {

// Connection (15 s) and response head (30 s) together.
constexpr Milliseconds kHeadLimit{45000};
// The body: all of it, and any wait for its next bytes.
constexpr Milliseconds kBodyLimit{600000};
constexpr Milliseconds kBodyStall{30000};

const QString kTooLarge = QStringLiteral("the download is larger than 32 MiB");

// Deleter for the reply on every way out of the coroutine. Signals are cut first because abort()
// emits finished() itself, and deleteLater() leaves the deletion to the event loop, since the
// coroutine may have been resumed from one of the reply's own signals.
struct AbortReply {
  void operator()(QNetworkReply* reply) const {
    if (!reply) return;
    reply->disconnect();
    reply->abort();
    reply->deleteLater();
  }
};

}  // namespace

QString InstallerDownload::runtimeFolder() const {
  const QString runtime = m_adminFiles.path(QStringLiteral("runtime"));
  // mkpath() also succeeds when the folder exists, so a repeated call is fine.
  if (!QDir().mkpath(runtime))
    throw Failure(QStringLiteral("cannot create folder %1").arg(runtime));
  return runtime;
}

QCoro::Task<QString> InstallerDownload::downloadOfficialWireGuardInstaller() {
  const QString runtime = runtimeFolder();
  const QString target = runtime + QDir::separator() + QStringLiteral("wireguard-installer.exe");
  const QString partial = target + QStringLiteral(".download");
  // A run that ended before its own clean-up may have left this file.
  QFile::remove(partial);

  QNetworkRequest request{QUrl(m_settings.installerUrl)};
  request.setRawHeader("user-agent", "Tarvolo-Windows/" + programVersion().toUtf8());
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  // Added to the system's authorities, not put in their place.
  if (!m_settings.trustedCaFile.isEmpty())
    tls.addCaCertificates(QSslCertificate::fromPath(m_settings.trustedCaFile));
  request.setSslConfiguration(tls);
  // As the panel's requests: an answer that sends elsewhere is a failure.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::ManualRedirectPolicy);
  std::unique_ptr<QNetworkReply, AbortReply> reply(m_network.get(request));

  try {
    {
      // The response head.
      DeadlineWait head(m_clock, kHeadLimit);
      head.watch(reply.get(), &QNetworkReply::metaDataChanged);
      head.watch(reply.get(), &QNetworkReply::finished);
      // The state is tested before each wait, because metaDataChanged may come before a status is
      // known and finished may come without one.
      while (!reply->isFinished() &&
             reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isNull()) {
        auto next = head.next();
        if (!co_await next)
          throw Failure(QStringLiteral("time-out: no answer from the download server"));
      }
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // The reply ended without an HTTP answer, for example after a failed name lookup or TLS
    // handshake; the reply's own text tells which.
    if (status.isNull()) throw Failure(reply->errorString());
    // As redirects are not followed, a 302 ends here as "HTTP 302".
    if (status.toInt() != 200)
      throw Failure(QStringLiteral("HTTP ") + QString::number(status.toInt()));

    // Refuses early when the server states the size. The header is optional, so the loop below
    // counts the bytes as well.
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    if (announced.isValid() && announced.toLongLong() > kLargestInstaller) throw Failure(kTooLarge);

    QFile file(partial);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw Failure(file.errorString());
    // The body, written as it comes, within its limits.
    const WallTime bodyEnds = m_clock.now() + kBodyLimit;
    qint64 received = 0;
    for (;;) {
      const QByteArray piece = reply->readAll();
      received += piece.size();
      // Tested before the write, so the file itself never grows past the limit.
      if (received > kLargestInstaller) throw Failure(kTooLarge);
      if (!piece.isEmpty() && file.write(piece) != piece.size()) throw Failure(file.errorString());
      // Finished alone is not enough: bytes may still be buffered, and leaving now would cut the
      // file short.
      if (reply->isFinished() && reply->bytesAvailable() == 0) break;
      // What is buffered already is read without a wait, as its readyRead may have been emitted
      // before anyone watched for it.
      if (reply->bytesAvailable() > 0) continue;
      // Rounded up, so that a remainder of 0.4 ms counts as 1 ms and not as time used up.
      const auto left = std::chrono::ceil<Milliseconds>(bodyEnds - m_clock.now());
      if (left <= Milliseconds(0))
        throw Failure(QStringLiteral("time-out: the download took too long"));
      // The shorter limit wins. With 9 min 50 s gone, left is 10 s, so the wait lasts 10 s and its
      // end is reported as "took too long"; with 5 min left it lasts 30 s and its end is a stall.
      DeadlineWait more(m_clock, std::min(kBodyStall, left));
      more.watch(reply.get(), &QIODevice::readyRead);
      more.watch(reply.get(), &QNetworkReply::finished);
      auto next = more.next();
      if (!co_await next) {
        throw Failure(left <= kBodyStall ? QStringLiteral("time-out: the download took too long")
                                         : QStringLiteral("time-out: the download stalled"));
      }
    }
    // A connection that breaks in mid-body also ends the loop as finished; only the error tells it
    // from a complete download.
    if (reply->error() != QNetworkReply::NoError) throw Failure(reply->errorString());
    // Flushed and closed before the size is read from disk and before the rename, which Windows
    // may refuse for an open file.
    if (!file.flush()) throw Failure(file.errorString());
    file.close();
    if (QFileInfo(partial).size() < kSmallestInstaller) {
      throw Failure(QStringLiteral("فایل نصب WireGuard ناقص دریافت شد."));
    }
    // QFile::rename() does not overwrite, so the old installer has to go first.
    QFile::remove(target);
    if (!QFile::rename(partial, target))
      throw Failure(QStringLiteral("cannot replace %1").arg(target));
  } catch (...) {
    QFile::remove(partial);
    throw;
  }
  QFile::remove(partial);
  co_return target;
}

}  // namespace tarvolo
