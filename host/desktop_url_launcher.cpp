#include "desktop_url_launcher.h"

#include <QDesktopServices>
#include <QGuiApplication>

namespace tarvolo::host {

QCoro::Task<bool> DesktopUrlLauncher::open(QUrl url) {
  // Only web pages: a link from outside must never start a local program.
  if (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")) {
    co_return false;
  }
  // A platform without a desktop has no browser, and Qt would write the
  // whole link, a session's token and all, to the output.
  const QString platform = QGuiApplication::platformName();
  if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) {
    co_return false;
  }
  co_return QDesktopServices::openUrl(url);
}

}  // namespace tarvolo::host
