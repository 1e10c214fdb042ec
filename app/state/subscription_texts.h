#pragma once

#include <QDateTime>
#include <QString>

// The texts the subscription box shows, derived from the subscription's
// fields when the screen is drawn.
namespace tarvolo::subscription_texts {

// Gigabytes (1024³ bytes) as the box writes them: "0" below one byte; one
// decimal below 10 when the value is 0.05 or more from a whole number;
// otherwise the nearest whole number (halves away from zero).
QString formatGb(qint64 bytes);
// "حجم کل: L گیگ • باقیمانده: R گیگ", or empty when no limit is set.
QString quotaTinyText(qint64 limitBytes, qint64 remainingBytes);
// The quota line: the text above, or "حجم نامحدود یا ثبتنشده" when no
// limit is set.
QString quotaLineText(qint64 limitBytes, qint64 remainingBytes);
// The time left until `subEnd` at `now` in days and hours, hours and
// minutes, or minutes; "تمام شده" once less than a second remains; empty
// for "-", a blank text or one that does not parse.
QString daysLeftText(const QString& subEnd, const QDateTime& now);
// The end date: "---" for "-", otherwise the text before its first space.
QString endDateText(const QString& subEnd);

}  // namespace tarvolo::subscription_texts
