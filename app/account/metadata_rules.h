#pragma once

#include <QString>

#include "panel/panel_replies.h"
#include "state/home_page_state.h"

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

// Applies the panel's "app" object to the state in one change; nothing when
// none was given.
void applyMeta(HomePageState& state, const panel_replies::AppInfo& app, const QString& siteBaseUrl);

}  // namespace tarvolo::metadata_rules
