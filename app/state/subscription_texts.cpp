/*
 * Pure functions from the subscription's fields to display text: the same input gives the same
 * text, and the current time comes in as a parameter. An empty result means there is nothing to
 * show, and quotaLineText() relies on that to choose its replacement.
 */
#include "state/subscription_texts.h"

#include <cmath>

#include "state/subscription_end.h"

namespace tarvolo::subscription_texts {
namespace {

constexpr double kGiB = 1073741824.0;

}  // namespace

QString formatGb(qint64 bytes) {
  if (bytes < 1) return QStringLiteral("0");
  const double g = static_cast<double>(bytes) / kGiB;
  const double whole = std::round(g);  // halves away from zero
  // 2.5 gives "2.5", 2.04 gives "2" and 12.6 gives "13". 9.97 lies within 0.05 of 10, so it gives
  // "10" and not "10.0".
  if (g < 10 && std::abs(g - whole) >= 0.05) return QString::number(g, 'f', 1);
  return QString::number(static_cast<qint64>(whole));
}

QString quotaTinyText(qint64 limitBytes, qint64 remainingBytes) {
  if (limitBytes < 1) return {};
  // A remaining amount of zero or below is written as "0" by formatGb().
  return QStringLiteral("حجم کل: ") + formatGb(limitBytes) + QStringLiteral(" گیگ • باقیمانده: ") +
         formatGb(remainingBytes) + QStringLiteral(" گیگ");
}

QString quotaLineText(qint64 limitBytes, qint64 remainingBytes) {
  const QString quota = quotaTinyText(limitBytes, remainingBytes);
  return quota.isEmpty() ? QStringLiteral("حجم نامحدود یا ثبتنشده") : quota;
}

QString daysLeftText(const QString& subEnd, const QDateTime& now) {
  const QString trimmed = subEnd.trimmed();
  if (trimmed.isEmpty() || trimmed == QLatin1String("-")) return {};
  const std::optional<QDateTime> end = subscriptionEndMoment(trimmed);
  if (!end) return {};
  const qint64 seconds = now.secsTo(*end);
  // secsTo() is negative for a past end, so this covers both an end just reached and one long
  // gone.
  if (seconds < 1) return QStringLiteral("تمام شده");
  // Each unit is rounded down. 93784 seconds give 1 day, 2 hours and 3 minutes; with a day or more
  // left the minutes are not shown, so the text names 1 day and 2 hours.
  const qint64 days = seconds / 86400;
  const qint64 hours = seconds % 86400 / 3600;
  const qint64 minutes = seconds % 3600 / 60;
  if (days >= 1) {
    if (hours == 0) return QString::number(days) + QStringLiteral(" روز");
    return QString::number(days) + QStringLiteral(" روز ") + QString::number(hours) +
           QStringLiteral(" ساعت");
  }
  if (hours == 0) {
    if (minutes == 0) return QStringLiteral("کمتر از ۱ دقیقه");
    return QString::number(minutes) + QStringLiteral(" دقیقه");
  }
  if (minutes == 0) return QString::number(hours) + QStringLiteral(" ساعت");
  return QString::number(hours) + QStringLiteral(" ساعت ") + QString::number(minutes) +
         QStringLiteral(" دقیقه");
}

QString endDateText(const QString& subEnd) {
  if (subEnd == QLatin1String("-")) return QStringLiteral("---");
  // A text without a space comes back whole.
  return subEnd.section(QLatin1Char(' '), 0, 0);
}

}  // namespace tarvolo::subscription_texts
