#include "desktop_url_launcher.h"

#include <QGuiApplication>

namespace tarvolo::host {

QCoro::Task<bool> DesktopUrlLauncher::open(QUrl url) {
  // Only web pages: a link from outside must never start a local program.
  if (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")) {
    co_return false;
  }
  // A platform without a desktop has no browser.
  const QString platform = QGuiApplication::platformName();
  if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) {
    co_return false;
  }
  // Never QDesktopServices: it starts the browser from this process, with
  // its rights, by the user's registry classes.
  const std::shared_ptr<UrlLauncher> pages = m_pages;
  if (!pages) co_return false;
  co_return co_await pages->open(std::move(url));
}

}  // namespace tarvolo::host
