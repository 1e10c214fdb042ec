/*
 * Records each address before passing it on, so failed openings are listed too.
 */
#include "recorded_url_launcher.h"

namespace tarvolo::host {

QCoro::Task<bool> RecordedUrlLauncher::open(QUrl url) {
  m_pages.append(url.toString());
  const bool handedOver = co_await m_next.open(std::move(url));
  co_return handedOver;
}

}  // namespace tarvolo::host
