/*
 * Brings the panel's metadata into the model and opens pages of the site. Metadata, fetched here
 * or carried by another reply, goes through applyMeta, which changes the model inside one state
 * update. A failed fetch ends in the offline status instead.
 */
#include "account/app_metadata.h"

#include <QLoggingCategory>

#include "account/metadata_rules.h"
#include "platform/coro/start_detached.h"
#include "platform/failure.h"
#include "state/subscription_status.h"

namespace tarvolo {
namespace {
Q_LOGGING_CATEGORY(lcMeta, "tarvolo.meta")
}

QCoro::Task<void> AppMetadata::meta() {
  try {
    const panel_replies::MetaReply answer = co_await m_panel.fetchMeta();
    if (answer.ok) applyMeta(answer.app);
    // Runs for a refused request as well: the panel did answer, so the program is not offline.
    m_state.update([](HomePageState& s) { s.statusLine().setOffline(false); });
  } catch (...) {
    qCInfo(lcMeta) << "app metadata unavailable:" << failureText(std::current_exception());
    showOffline();
  }
}

void AppMetadata::showOffline() {
  m_state.update([](HomePageState& s) {
    s.statusLine().setOffline(true);
    s.statusLine().show(subscription_status::offline(s));
  });
}

void AppMetadata::applyMeta(const panel_replies::AppInfo& app) {
  if (!app.given) return;
  m_state.update([&](HomePageState& s) {
    metadata_rules::applyMeta(m_model, app, m_siteBaseUrl, s.signedIn(), m_allowTrial);
  });
}

QString AppMetadata::purchaseUrl() const {
  return metadata_rules::purchaseUrl(m_state, m_session.token(), m_siteBaseUrl);
}

void AppMetadata::open(const QString& link) {
  // Captures nothing: the coroutine can outlive this lambda, so launcher and URL come as
  // parameters, which its frame keeps.
  auto opening = [](UrlLauncher& urls, QUrl url) -> QCoro::Task<void> { co_await urls.open(url); };
  // Nobody waits for the browser; its answer is not looked at.
  startDetachedDroppingFailure(
      opening(m_urls, QUrl(metadata_rules::absoluteLink(link, m_siteBaseUrl))),
      "opening a page of the site");
}

}  // namespace tarvolo
