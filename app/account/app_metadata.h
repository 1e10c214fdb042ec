#pragma once

#include <QCoroTask>
#include <QString>
#include <functional>

#include "account/account_session.h"
#include "panel/panel_client.h"
#include "platform/url_launcher.h"
#include "state/home_page_state.h"
#include "state/metadata_model.h"

namespace tarvolo {

// Fetches the panel's app metadata at start-up and opens the service's web
// pages. The owner of the metadata's model (state/metadata_model.h): the
// account's other replies change it through its operations.
class AppMetadata {
 public:
  // `allowTrial`: the panel says a trial is allowed (the subscription's
  // owner takes it, within the same screen update).
  AppMetadata(
      HomePageState& state, MetadataModel& model, const AccountSession& session, PanelClient& panel,
      UrlLauncher& urls, QString siteBaseUrl, std::function<void()> allowTrial = [] {})
      : m_state(state),
        m_model(model),
        m_session(session),
        m_panel(panel),
        m_urls(urls),
        m_siteBaseUrl(std::move(siteBaseUrl)),
        m_allowTrial(std::move(allowTrial)) {}

  // Fetches "/api/app-meta" and applies it; a failure shows the offline
  // status pair (while the screen is attached). Never fails.
  QCoro::Task<void> meta();
  // Opens the absolute form of a site link in the browser; not awaited.
  void open(const QString& link);
  QString purchaseUrl() const;

  // Applies the metadata a panel's reply carries (metadata_rules), in one
  // screen update; nothing when the reply has none.
  void applyMeta(const panel_replies::AppInfo& app);
  // The purchase page the account's reply names; without a screen update:
  // the caller makes it in its own.
  void setPurchaseLink(const QString& link) { m_model.purchaseLink = link; }

 private:
  void showOffline();

  HomePageState& m_state;
  MetadataModel& m_model;
  const AccountSession& m_session;
  PanelClient& m_panel;
  UrlLauncher& m_urls;
  QString m_siteBaseUrl;
  std::function<void()> m_allowTrial;
};

}  // namespace tarvolo
