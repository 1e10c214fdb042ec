/*
 * Reads the settings file of a folder, a flat JSON object of text values, into a Settings. Each
 * value is trimmed and checked by its key before it is stored. The file counts as a whole: the
 * first bad entry stops the reading, fills in the problem and gives back default settings.
 */
#include "platform/settings.h"

#include <QDir>
#include <QFile>
#include <QUrl>
#include <nlohmann/json.hpp>

namespace tarvolo {
namespace {

// An https address of scheme and host (and port), without a trailing slash.
bool isBaseUrl(const QString& text) {
  // User name, query and fragment are refused too, but a port may stand after the host.
  const QUrl url(text, QUrl::StrictMode);
  return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty() &&
         url.path().isEmpty() && !url.hasQuery() && !url.hasFragment() && url.userInfo().isEmpty();
}

bool isHttpsAddress(const QString& text) {
  // Looser than isBaseUrl: a path and a query are allowed, as a download address needs them.
  const QUrl url(text, QUrl::StrictMode);
  return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

}  // namespace

Settings Settings::load(const QString& folder, QString* problem) {
  Settings settings;
  QFile file(QDir(folder).filePath(kFileName));
  // No file is not a problem: the defaults apply and the problem text stays untouched.
  if (!file.exists()) return settings;
  auto refuse = [&](const QString& why) {
    if (problem) *problem = file.fileName() + QStringLiteral(": ") + why;
    // A fresh object, so values already taken from earlier keys are not kept.
    return Settings{};
  };
  if (!file.open(QIODevice::ReadOnly)) return refuse(file.errorString());
  const QByteArray content = file.readAll();
  // With exceptions off, bad JSON gives a discarded value, which the next check turns into a
  // refusal.
  const auto json = nlohmann::json::parse(content.constBegin(), content.constEnd(), nullptr, false);
  if (json.is_discarded() || !json.is_object()) return refuse(QStringLiteral("not a JSON object"));

  for (const auto& [key, value] : json.items()) {
    if (!value.is_string())
      return refuse(QStringLiteral("%1 is not text").arg(QString::fromStdString(key)));
    QString text = QString::fromStdString(value.get<std::string>()).trimmed();
    // Trailing slashes go before the check, since isBaseUrl takes even a lone "/" as a path and
    // refuses it.
    if (key == "panel_base_url" || key == "site_base_url") {
      while (text.endsWith(QLatin1Char('/'))) text.chop(1);
      if (!isBaseUrl(text))
        return refuse(
            QStringLiteral("%1 must be an https address").arg(QString::fromStdString(key)));
      (key == "panel_base_url" ? settings.panelBaseUrl : settings.siteBaseUrl) = text;
    } else if (key == "installer_url") {
      if (!isHttpsAddress(text))
        return refuse(QStringLiteral("installer_url must be an https address"));
      settings.installerUrl = text;
    } else if (key == "installer_signer") {
      if (text.isEmpty()) return refuse(QStringLiteral("installer_signer must name the signer"));
      settings.installerSigner = text;
    } else if (key == "trusted_ca_file") {
      // A relative path is taken from the settings folder, not the working directory; an absolute
      // one stays as it is.
      settings.trustedCaFile = text.isEmpty() ? QString() : QDir(folder).absoluteFilePath(text);
    } else {
      // A misspelt key therefore refuses the file instead of being passed over.
      return refuse(QStringLiteral("unknown setting %1").arg(QString::fromStdString(key)));
    }
  }
  return settings;
}

}  // namespace tarvolo
