/*
 * Rewrites the end text into ISO form in small steps (trim, cut at the first dot, sort out the
 * placeholders, join date and time with "T") and then lets Qt parse it.
 */
#include "state/subscription_end.h"

#include <QRegularExpression>

namespace tarvolo {

std::optional<QDateTime> subscriptionEndMoment(const QString& endText) {
  QString text = endText.trimmed();
  const qsizetype dot = text.indexOf(QLatin1Char('.'));
  if (dot >= 0) text = text.left(dot).trimmed();
  if (text.isEmpty() || text == QLatin1String("-") ||
      text.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0) {
    return std::nullopt;
  }
  const qsizetype space = text.indexOf(QLatin1Char(' '));
  // "2025-03-01 10:20" becomes "2025-03-01T10:20", which also sends it past the date-alone branch
  // below.
  if (space >= 0) text[space] = QLatin1Char('T');

  static const QRegularExpression dateAlone(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
  QDateTime end;
  // Qt would read a date alone as the start of that day, so the last day gets its own end time.
  // "2025-02-30" fits the pattern but is no valid day; `end` then stays invalid and the result is
  // none.
  if (!text.contains(QLatin1Char('T')) && dateAlone.match(text).hasMatch()) {
    const QDate day = QDate::fromString(text, Qt::ISODate);
    if (day.isValid()) end = QDateTime(day, QTime(23, 59, 59));  // local time
  } else {
    end = QDateTime::fromString(text, Qt::ISODate);  // no zone: local time
  }
  if (!end.isValid()) return std::nullopt;
  return end;
}

}  // namespace tarvolo
