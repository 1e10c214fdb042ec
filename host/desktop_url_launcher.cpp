#include "desktop_url_launcher.h"

#include <QDesktopServices>

namespace tarvolo::host {

QCoro::Task<bool> DesktopUrlLauncher::open(QUrl url) {
  // Only web pages: a link from outside must never start a local program.
  if (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")) {
    co_return false;
  }
  co_return QDesktopServices::openUrl(url);
}

}  // namespace tarvolo::host
