#pragma once

#include <QString>

#include "state/home_page_state.h"
#include "state/status_line.h"

// Every text of the subscription: the status pairs that tell what the
// account's subscription allows (account/ posts them on the status line,
// connection/ the ones a disconnect ends on), and the trial's messages.
namespace tarvolo::subscription_status {

// Messages, shown at the bottom of the window.
inline const QString kTrialActivated = QStringLiteral("اشتراک تست فعال شد.");
inline const QString kTrialFailed = QStringLiteral("فعالسازی ناموفق بود.");
inline const QString kSignInFirst = QStringLiteral("ابتدا وارد شوید.");

// "اشتراک تست فعال است" for a trial, else "اشتراک فعال است".
QString activeTitle(const HomePageState& state);

// A subscription ready for a connection.
StatusPair ready(const HomePageState& state);
// No subscription: the way to one.
StatusPair none();
// With a subscription, ready for a connection; without one, the way to one.
StatusPair readyOrNone(const HomePageState& state);
// The quota is used up.
StatusPair exhausted();
// The panel's answer could not be had: with a subscription the stored one
// is shown, without one the panel is said to be out of reach.
StatusPair panelUnreachable(const HomePageState& state);
// The metadata could not be fetched at start.
StatusPair offline(const HomePageState& state);
// The panel ended the session; the account has been signed out.
StatusPair sessionExpired();
// The panel blocked the account.
StatusPair blocked();
// A trial is being asked for.
StatusPair trialStarting();
// A trial was activated; its tunnel is being made ready.
StatusPair trialActivated();

}  // namespace tarvolo::subscription_status
