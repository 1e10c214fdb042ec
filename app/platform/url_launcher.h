#pragma once

#include <QCoroTask>
#include <QUrl>

namespace tarvolo {

// Opens a web page in the user's default browser.
class UrlLauncher {
 public:
  virtual ~UrlLauncher() = default;
  // Asks the system to open `url` in the default browser and returns
  // without waiting for the page. True when the request was handed over;
  // false when no browser could take it. Never throws.
  virtual QCoro::Task<bool> open(QUrl url) = 0;
};

}  // namespace tarvolo
