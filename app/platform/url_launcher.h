#pragma once

#include <QCoroTask>
#include <QUrl>

namespace tarvolo {

// Opens a web page in the user's default browser.
class UrlLauncher {
 public:
  virtual ~UrlLauncher() = default;
  // True when the browser was asked to open the page.
  virtual QCoro::Task<bool> open(QUrl url) = 0;
};

}  // namespace tarvolo
