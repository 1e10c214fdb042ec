#pragma once

#include <QString>

namespace tarvolo {

// The version of this program: sent to the panel and shown in the header.
inline const QString kAppVersion = QStringLiteral("1.1.29");

}  // namespace tarvolo
