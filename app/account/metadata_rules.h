#pragma once

#include <QString>
#include <functional>

#include "panel/panel_replies.h"
#include "state/home_page_state.h"
#include "state/metadata_model.h"

// The application metadata the panel publishes, and the links to the
// service's web site.
namespace tarvolo::metadata_rules {

// True when `version` names a higher version than `current`.
bool versionIsNewer(const QString& version, const QString& current = programVersion());

// The absolute form of a site link.
QString absoluteLink(const QString& link, const QString& siteBaseUrl);

// The purchase page for the current account (`token`: its session's; empty
// when signed out).
QString purchaseUrl(const HomePageState& state, const QString& token, const QString& siteBaseUrl);

// Applies the panel's "app" object to `meta` (nothing when none was given),
// without a screen update; its purchase page only while nobody is signed in (`signedIn`).
// `allowTrial` is called when the panel allows a trial. The metadata's
// owner (account/app_metadata) calls it within its update.
void applyMeta(MetadataModel& meta, const panel_replies::AppInfo& app, const QString& siteBaseUrl,
               bool signedIn, const std::function<void()>& allowTrial);

}  // namespace tarvolo::metadata_rules
