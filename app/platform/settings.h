#pragma once

#include <QString>

namespace tarvolo {

// Addresses of the outside parties and the trust for them. Built-in values
// are overridden by the settings file beside the executable; nothing is read
// from the command line.
struct Settings {
  QString panelBaseUrl = QStringLiteral("https://panel.tarvolo.net");  // no trailing slash
  QString siteBaseUrl = QStringLiteral("https://tarvolo.net");         // no trailing slash
  QString installerUrl =
      QStringLiteral("https://download.wireguard.com/windows-client/wireguard-installer.exe");
  QString trustedCaFile;  // an extra CA certificate (PEM) to trust; none when empty
  // The name its signing certificate gives the WireGuard installer's
  // publisher: an installer signed by anyone else is never run.
  QString installerSigner = QStringLiteral("WireGuard LLC");

  static inline const QString kFileName = QStringLiteral("tarvolo-settings.json");

  // The built-in settings overridden by `folder`/tarvolo-settings.json, a
  // JSON object with any of "panel_base_url", "site_base_url",
  // "installer_url" (https addresses), "trusted_ca_file" (a path,
  // relative to the folder or absolute) and "installer_signer" (a name). A file that cannot be used
  // is reported through `problem` and ignored as a whole.
  static Settings load(const QString& folder, QString* problem = nullptr);
};

}  // namespace tarvolo
