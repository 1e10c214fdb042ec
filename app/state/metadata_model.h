#pragma once

#include <QString>

#include "platform/app_version.h"

namespace tarvolo {

// What the panel's metadata says of the program and the site, as the
// screen reads it: the notice, the update, the download and purchase
// pages. Its owner is account/app_metadata; the models' holder
// (state/screen_models.h) gives the two pages their first addresses from
// the site's.
struct MetadataModel {
  bool noticeEnabled = false;
  QString noticeTitle = QStringLiteral("اطلاعیه تارولو");
  QString noticeBody;
  QString latestVersion = programVersion();
  bool updateAvailable = false;  // the latest version is newer than this one
  bool forceUpdate = false;      // and the panel asks for it before a connect
  QString updateMessage;
  QString downloadUrl;
  QString purchaseLink;
};

}  // namespace tarvolo
