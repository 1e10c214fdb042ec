#pragma once

#include <QString>
#include <QStringList>

#include "support_report/report_snapshot.h"
#include "support_report/secret_mask.h"

namespace tarvolo {

// The support report as a person reads it: sections with English titles,
// in this order, and nothing `mask` knows of or recognises.
namespace report_text {

inline const QStringList kSectionTitles = {
    QStringLiteral("Program"),
    QStringLiteral("System"),
    QStringLiteral("Account"),
    QStringLiteral("Connection"),
    QStringLiteral("Recent steps"),
    QStringLiteral("Link quality (last minute)"),
    QStringLiteral("Network and tunnel"),
    QStringLiteral("Diagnostic log (tail)"),
};

// A section's title line: "== Program ==".
QString titleLine(const QString& title);

// The whole report, masked.
QString format(const ReportSnapshot& snapshot, const SecretMask& mask);

// A byte count for a person: "1.5 GiB", "300 MiB", "12 KiB", "80 B".
QString bytesText(qint64 bytes);

}  // namespace report_text
}  // namespace tarvolo
