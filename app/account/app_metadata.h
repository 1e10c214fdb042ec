#pragma once

#include <QCoroTask>
#include <QString>

#include "account/account_session.h"
#include "panel/panel_client.h"
#include "platform/url_launcher.h"
#include "state/home_page_state.h"

namespace tarvolo {

// Fetches the panel's app metadata at start-up and opens the service's web
// pages.
class AppMetadata {
 public:
  AppMetadata(HomePageState& state, const AccountSession& session, PanelClient& panel,
              UrlLauncher& urls, QString siteBaseUrl)
      : m_state(state),
        m_session(session),
        m_panel(panel),
        m_urls(urls),
        m_siteBaseUrl(std::move(siteBaseUrl)) {}

  // Fetches "/api/app-meta" and applies it; a failure shows the offline
  // status pair (while the screen is attached). Never fails.
  QCoro::Task<void> meta();
  // Opens the absolute form of a site link in the browser; not awaited.
  void open(const QString& link);
  QString purchaseUrl() const;

 private:
  void showOffline();

  HomePageState& m_state;
  const AccountSession& m_session;
  PanelClient& m_panel;
  UrlLauncher& m_urls;
  QString m_siteBaseUrl;
};

}  // namespace tarvolo
