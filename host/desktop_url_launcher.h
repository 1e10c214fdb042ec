#pragma once

#include <memory>

#include "platform/url_launcher.h"

namespace tarvolo::host {

// Opens pages in the default browser of the desktop, through the
// platform's opener, which starts the browser as the user (never with this
// program's rights). Until `use` names one, and on a platform without a
// desktop, nothing is opened.
class DesktopUrlLauncher final : public UrlLauncher {
 public:
  void use(std::shared_ptr<UrlLauncher> pages) { m_pages = std::move(pages); }
  QCoro::Task<bool> open(QUrl url) override;

 private:
  std::shared_ptr<UrlLauncher> m_pages;
};

}  // namespace tarvolo::host
