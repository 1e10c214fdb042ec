#pragma once

#include "platform/url_launcher.h"

namespace tarvolo::host {

// Opens pages in the default browser of the desktop.
class DesktopUrlLauncher final : public UrlLauncher {
 public:
  QCoro::Task<bool> open(QUrl url) override;
};

}  // namespace tarvolo::host
