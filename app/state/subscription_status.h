#pragma once

#include <QString>

#include "state/home_page_state.h"

// Every text of the subscription: the status pairs that tell what the
// account's subscription allows (each sets fields only; the caller applies
// it in one screen update), shared by the flows that end on them, and the
// trial's messages.
namespace tarvolo::subscription_status {

// Messages, shown at the bottom of the window.
inline const QString kTrialActivated = QStringLiteral("اشتراک تست فعال شد.");
inline const QString kTrialFailed = QStringLiteral("فعالسازی ناموفق بود.");
inline const QString kSignInFirst = QStringLiteral("ابتدا وارد شوید.");

// "اشتراک تست فعال است" for a trial, else "اشتراک فعال است".
QString activeTitle(const HomePageState& state);

// A subscription ready for a connection.
void showReady(HomePageState& state);
// No subscription: the way to one.
void showNone(HomePageState& state);
// With a subscription, ready for a connection; without one, the way to one.
void showReadyOrNone(HomePageState& state);
// The quota is used up.
void showExhausted(HomePageState& state);
// The panel's answer could not be had (`offline`): with a subscription the
// stored one is shown, without one the panel is said to be out of reach.
void showPanelUnreachable(HomePageState& state);
// The metadata could not be fetched at start (`offline`).
void showOffline(HomePageState& state);
// The panel ended the session; the account has been signed out.
void showSessionExpired(HomePageState& state);
// The panel blocked the account.
void showBlocked(HomePageState& state);
// A trial is being asked for (`busy`).
void showTrialStarting(HomePageState& state);
// A trial was activated; its tunnel is being made ready.
void showTrialActivated(HomePageState& state);

}  // namespace tarvolo::subscription_status
