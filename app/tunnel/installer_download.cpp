#include "tunnel/installer_download.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QPointer>
#include <QSslCertificate>

#include "platform/app_version.h"
#include "platform/coro/deadline_wait.h"
#include "platform/coro/next_emission.h"
#include "platform/failure.h"

namespace tarvolo {
namespace {

// Connection (15 s) and response head (30 s) together; the body has no limit.
constexpr Milliseconds kHeadLimit{45000};

struct AbortReply {
  void operator()(QNetworkReply* reply) const {
    if (!reply) return;
    reply->disconnect();
    reply->abort();
    reply->deleteLater();
  }
};

}  // namespace

QCoro::Task<QString> InstallerDownload::downloadOfficialWireGuardInstaller() {
  const QString runtime = m_stateDirectory.stateFile(QStringLiteral("runtime"));
  if (!QDir().mkpath(runtime))
    throw Failure(QStringLiteral("cannot create folder %1").arg(runtime));
  const QString target = runtime + QDir::separator() + QStringLiteral("wireguard-installer.exe");
  const QString partial = target + QStringLiteral(".download");
  QFile::remove(partial);

  QNetworkRequest request{QUrl(m_settings.installerUrl)};
  request.setRawHeader("user-agent", "Tarvolo-Windows/" + programVersion().toUtf8());
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  if (!m_settings.trustedCaFile.isEmpty())
    tls.addCaCertificates(QSslCertificate::fromPath(m_settings.trustedCaFile));
  request.setSslConfiguration(tls);
  std::unique_ptr<QNetworkReply, AbortReply> reply(m_network.get(request));

  try {
    {
      // The response head.
      DeadlineWait head(m_clock, kHeadLimit);
      head.watch(reply.get(), &QNetworkReply::metaDataChanged);
      head.watch(reply.get(), &QNetworkReply::finished);
      while (!reply->isFinished() &&
             reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isNull()) {
        auto next = head.next();
        if (!co_await next)
          throw Failure(QStringLiteral("time-out: no answer from the download server"));
      }
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isNull()) throw Failure(reply->errorString());
    if (status.toInt() != 200)
      throw Failure(QStringLiteral("HTTP ") + QString::number(status.toInt()));

    QFile file(partial);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw Failure(file.errorString());
    // The body, however long it takes; written as it comes.
    QObject::connect(reply.get(), &QIODevice::readyRead, reply.get(),
                     [&file, raw = reply.get()] { file.write(raw->readAll()); });
    if (!reply->isFinished()) {
      NextEmission done(reply.get(), &QNetworkReply::finished);
      co_await done;
    }
    file.write(reply->readAll());
    if (file.error() != QFileDevice::NoError) throw Failure(file.errorString());
    if (reply->error() != QNetworkReply::NoError) throw Failure(reply->errorString());
    if (!file.flush()) throw Failure(file.errorString());
    file.close();
    if (QFileInfo(partial).size() < kSmallestInstaller) {
      throw Failure(QStringLiteral("فایل نصب WireGuard ناقص دریافت شد."));
    }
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
