#pragma once

#include <QString>

#include "platform/json_values.h"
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

// Applies an "app" object to the state in one change. Throws Failure when
// "notice" or "update" is present but not an object; nothing is changed then.
void applyMeta(HomePageState& state, const json_values::Json& app, const QString& siteBaseUrl);

}  // namespace tarvolo::metadata_rules
