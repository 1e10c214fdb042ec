#include "support_report/secret_mask.h"

#include <QRegularExpression>
#include <QUrl>
#include <algorithm>

namespace tarvolo {
namespace {

constexpr qsizetype kShortest = 4;

// The forms a value takes in what the program writes: as it is, in a URL
// (upper and lower hexadecimal digits, a space as "+" too) and in base64
// (standard and URL-safe, with and without padding).
QStringList formsOf(const QString& value) {
  const QByteArray bytes = value.toUtf8();
  const QString percent = QString::fromLatin1(QUrl::toPercentEncoding(value));
  QStringList forms{value, percent, percent.toLower(), QString(percent).replace("%20", "+")};
  for (const QByteArray::Base64Options options :
       {QByteArray::Base64Options(QByteArray::Base64Encoding),
        QByteArray::Base64Options(QByteArray::Base64UrlEncoding),
        QByteArray::Base64Encoding | QByteArray::OmitTrailingEquals,
        QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals}) {
    forms << QString::fromLatin1(bytes.toBase64(options));
  }
  return forms;
}

// Shapes of secrets whose values the program may not know.
const QRegularExpression kWireGuardKey(QStringLiteral("(?<![A-Za-z0-9+/])[A-Za-z0-9+/]{43}="));
const QRegularExpression kMobile(
    QStringLiteral("(?<![0-9])(?:\\+98|%2[Bb]98|0098|0)9[0-9]{9}(?![0-9])"));
const QRegularExpression kUrlQuery(QStringLiteral("(https?://[^\\s?#\"'<>]+)\\?[^\\s\"'<>]*"),
                                   QRegularExpression::CaseInsensitiveOption);

}  // namespace

void SecretMask::addSecret(const QString& value) {
  const QString trimmed = value.trimmed();
  if (trimmed.size() < kShortest) return;
  QStringList forms = formsOf(trimmed);
  if (trimmed != value && value.size() >= kShortest) forms << formsOf(value);
  for (const QString& form : forms) {
    if (form.size() >= kShortest && !m_forms.contains(form)) m_forms << form;
  }
  std::sort(m_forms.begin(), m_forms.end(),
            [](const QString& a, const QString& b) { return a.size() > b.size(); });
}

void SecretMask::addMobile(const QString& number) {
  const QString digits = number.trimmed();
  addSecret(digits);
  if (digits.startsWith(QLatin1Char('0')) && digits.size() > 1) {
    const QString national = digits.mid(1);
    for (const QString& prefix :
         {QStringLiteral("+98"), QStringLiteral("0098"), QStringLiteral("98"), QString()}) {
      addSecret(prefix + national);
    }
  }
}

void SecretMask::addConfiguration(const QString& config) {
  addSecret(config);
  static const QRegularExpression keyLine(
      QStringLiteral("^\\s*(PrivateKey|PublicKey|PresharedKey)\\s*=\\s*(\\S+)\\s*$"),
      QRegularExpression::MultilineOption | QRegularExpression::CaseInsensitiveOption);
  for (const QRegularExpressionMatch& match : keyLine.globalMatch(config)) {
    addSecret(match.captured(2));
  }
}

QString SecretMask::apply(QString text) const {
  // A number keeps the digits a person may recognise it by; then the
  // queries, the known values and the keys go whole.
  QString masked;
  qsizetype from = 0;
  for (const QRegularExpressionMatch& match : kMobile.globalMatch(text)) {
    masked += QStringView(text).mid(from, match.capturedStart() - from);
    masked += maskedMobile(QStringLiteral("09") + match.captured().right(9));
    from = match.capturedEnd();
  }
  masked += QStringView(text).mid(from);
  masked.replace(kUrlQuery, QStringLiteral("\\1?") + kMasked);
  for (const QString& form : m_forms) masked.replace(form, kMasked);
  masked.replace(kWireGuardKey, kMasked);
  return masked;
}

QString SecretMask::maskedMobile(const QString& number) {
  const QString digits = number.trimmed();
  if (digits.isEmpty()) return {};
  if (digits.size() < 5) return QString(digits.size(), QChar(0x2022));
  return digits.left(2) + QString(digits.size() - 4, QChar(0x2022)) + digits.right(2);
}

}  // namespace tarvolo
