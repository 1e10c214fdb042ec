#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace tarvolo {

// The moment a subscription's end text names: a date, or a date and a time
// (space or "T" between them) with an optional zone; everything from the
// first "." on is dropped; without a zone it is local time; a date alone
// means 23:59:59 local time of that day. None for a blank text, "-", "null"
// in any letter case, or one that does not parse.
std::optional<QDateTime> subscriptionEndMoment(const QString& endText);

}  // namespace tarvolo
