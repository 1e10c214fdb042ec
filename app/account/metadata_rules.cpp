/*
 * Turns the panel's metadata into model values and builds the links to the site. Versions are
 * compared number by number and links are made absolute against the base URL; applyMeta relies on
 * both.
 */
#include "account/metadata_rules.h"

#include <QStringList>
#include <algorithm>

namespace tarvolo::metadata_rules {
namespace {

// Splits the part before any "+" at the dots and keeps the digits of each piece: "v1.2.29+7" gives
// 1, 2, 29. A piece without digits, or too large for qint64, counts as 0.
QList<qint64> versionParts(const QString& version) {
  QList<qint64> parts;
  for (const QString& part : version.section(QLatin1Char('+'), 0, 0).split(QLatin1Char('.'))) {
    QString digits;
    for (QChar c : part) {
      if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digits.append(c);
    }
    bool ok = false;
    const qint64 value = digits.toLongLong(&ok);
    parts << (ok ? value : 0);
  }
  return parts;
}

QString siteAppPath(const QString& siteBaseUrl) { return siteBaseUrl + QStringLiteral("/tarvolo"); }

// Percent-encoding of a URI component: letters, digits and - _ . ! ~ * ' ( )
// stay; every other byte of the UTF-8 form becomes %XX.
QString encodeComponent(const QString& text) {
  return QString::fromLatin1(text.toUtf8().toPercentEncoding("!~*'()"));
}

}  // namespace

bool versionIsNewer(const QString& version, const QString& current) {
  const QList<qint64> given = versionParts(version);
  const QList<qint64> mine = versionParts(current);
  const qsizetype length = std::max(given.size(), mine.size());
  for (qsizetype i = 0; i < length; ++i) {
    // A missing part counts as 0, so "1.2" equals "1.2.0", and "1.10" is newer than "1.9" because
    // 10 > 9.
    const qint64 a = i < given.size() ? given[i] : 0;
    const qint64 b = i < mine.size() ? mine[i] : 0;
    if (a != b) return a > b;
  }
  return false;
}

// With a base B, "/plans" becomes B/plans, while "plans" becomes B/tarvolo/plans.
QString absoluteLink(const QString& link, const QString& siteBaseUrl) {
  if (link.startsWith(QLatin1String("http://")) || link.startsWith(QLatin1String("https://")))
    return link;
  if (link.startsWith(QLatin1Char('/'))) return siteBaseUrl + link;
  return siteAppPath(siteBaseUrl) + QLatin1Char('/') + link;
}

QString purchaseUrl(const HomePageState& state, const QString& token, const QString& siteBaseUrl) {
  if (!token.isEmpty()) {
    return siteAppPath(siteBaseUrl) + QStringLiteral("/app-buy?token=") + encodeComponent(token);
  }
  return absoluteLink(state.metadata().purchaseLink, siteBaseUrl);
}

void applyMeta(MetadataModel& meta, const panel_replies::AppInfo& app, const QString& siteBaseUrl,
               bool signedIn, const std::function<void()>& allowTrial) {
  if (!app.given) return;
  meta.noticeEnabled = app.noticeEnabled;
  // A field the reply lacks returns to its default rather than keeping an earlier value.
  meta.noticeTitle = app.noticeTitle.value_or(QStringLiteral("اطلاعیه تارولو"));
  meta.noticeBody = app.noticeBody.value_or(QString());
  meta.latestVersion = app.latestVersion.value_or(programVersion());
  meta.updateAvailable = versionIsNewer(meta.latestVersion);
  // The panel's flag counts only together with a newer version, so an up-to-date program is not
  // forced.
  meta.forceUpdate = meta.updateAvailable && app.forceUpdate;
  meta.updateMessage = app.updateMessage.value_or(QString());
  const QString download = app.downloadUrl.value_or(
      app.downloadsUrl.value_or(siteAppPath(siteBaseUrl) + QStringLiteral("/apps")));
  meta.downloadUrl = absoluteLink(download, siteBaseUrl);
  if (app.trialAllowed) allowTrial();
  const QString purchase = app.purchaseUrl.value_or(QString());
  // While someone is signed in the link stays untouched, as SignIn::handleLogin sets the account's
  // own.
  if (!purchase.isEmpty() && !signedIn) meta.purchaseLink = absoluteLink(purchase, siteBaseUrl);
}

}  // namespace tarvolo::metadata_rules
