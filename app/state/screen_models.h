#pragma once

#include <QString>

#include "state/connection_model.h"
#include "state/home_page_state.h"
#include "state/metadata_model.h"
#include "state/server_choice_model.h"
#include "state/subscription_model.h"

namespace tarvolo {

// The models the screen shows, each with one owner. The composition root
// (application/app_main) holds them, hands each owner its model's mutable
// reference and the screen's state const references to all of them.
struct ScreenModels {
  // `siteBaseUrl` is the scheme and host of the service's web site, without
  // a trailing slash: the purchase and download pages start there.
  explicit ScreenModels(const QString& siteBaseUrl) {
    metadata.purchaseLink = siteBaseUrl + QStringLiteral("/tarvolo/app-buy");
    metadata.downloadUrl = siteBaseUrl + QStringLiteral("/tarvolo/apps");
  }
  ScreenModels(const ScreenModels&) = delete;
  ScreenModels& operator=(const ScreenModels&) = delete;

  ConnectionModel connection;         // connection/: the control and its watch
  SubscriptionModel subscription;     // account/subscription
  HomePageState::SignInModel signIn;  // account/sign_in and account/account_session
  MetadataModel metadata;             // account/app_metadata
  ServerChoiceModel serverChoice;     // account/server_choices
  HomePageState::LinkReadout link;    // connection/quality_prober
};

}  // namespace tarvolo
