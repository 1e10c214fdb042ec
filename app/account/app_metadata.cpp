#include "account/app_metadata.h"

#include <QLoggingCategory>

#include "account/app_meta.h"
#include "account/subscription_status.h"
#include "platform/failure.h"
#include "platform/timeout.h"

namespace tarvolo {
namespace {
Q_LOGGING_CATEGORY(lcMeta, "tarvolo.meta")
}

QCoro::Task<void> AppMetadata::meta() {
  try {
    const PanelClient::Json answer = co_await m_panel.fetchMeta();
    if (json_values::isTrue(answer, "ok")) {
      app_meta::applyMeta(m_state, json_values::objectMember(answer, "app"), m_siteBaseUrl);
    }
    m_state.update([](HomePageState& s) { s.offline = false; });
  } catch (...) {
    qCInfo(lcMeta) << "app metadata unavailable:" << failureText(std::current_exception());
    showOffline();
  }
}

void AppMetadata::showOffline() {
  m_state.update([](HomePageState& s) {
    s.offline = true;
    if (s.signedIn() && s.hasSub) {
      s.statusTitle = subscription_status::activeTitle(s);
      s.statusText = QStringLiteral("حالت آفلاین؛ آخرین اطلاعات ذخیرهشده نمایش داده میشود.");
    } else if (!s.signedIn()) {
      s.statusTitle = QStringLiteral("اینترنت فعال نیست");
      s.statusText = QStringLiteral("اتصال اینترنت را بررسی کنید.");
    } else {
      s.statusTitle = QStringLiteral("اینترنت فعال نیست");
      s.statusText = QStringLiteral("برای بروزرسانی وضعیت اشتراک، اینترنت را بررسی کنید.");
    }
  });
}

QString AppMetadata::purchaseUrl() const { return app_meta::purchaseUrl(m_state, m_siteBaseUrl); }

void AppMetadata::open(const QString& link) {
  auto opening = [](UrlLauncher& urls, QUrl url) -> QCoro::Task<void> { co_await urls.open(url); };
  // Nobody waits for the browser; its answer is not looked at.
  startDetached(opening(m_urls, QUrl(app_meta::absoluteLink(link, m_siteBaseUrl))),
                [](std::exception_ptr) {});
}

}  // namespace tarvolo
