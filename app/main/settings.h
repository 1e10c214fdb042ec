#pragma once

#include <QString>

namespace tarvolo {

// Addresses of the outside parties (scheme and host, no trailing slash).
struct Settings {
  QString panelBaseUrl = QStringLiteral("https://panel.tarvolo.net");
  QString siteBaseUrl = QStringLiteral("https://tarvolo.net");
};

}  // namespace tarvolo
