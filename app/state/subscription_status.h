#pragma once

#include <QString>

#include "state/home_page_state.h"

// The status pairs that tell what the account's subscription allows, shared
// by the flows that end on them.
namespace tarvolo::subscription_status {

// "اشتراک تست فعال است" for a trial, else "اشتراک فعال است".
inline QString activeTitle(const HomePageState& state) {
  return state.isTrial() ? QStringLiteral("اشتراک تست فعال است")
                         : QStringLiteral("اشتراک فعال است");
}

// A subscription ready for a connection.
inline void showReady(HomePageState& state) {
  state.statusTitle = activeTitle(state);
  state.statusText = QStringLiteral("برای اتصال آمادهاید.");
}

// With a subscription, ready for a connection; without one, the way to one.
inline void showReadyOrNone(HomePageState& state) {
  if (state.hasSub) {
    showReady(state);
    return;
  }
  state.statusTitle = QStringLiteral("اشتراک فعال ندارید");
  state.statusText = QStringLiteral("برای فعالسازی، خرید اشتراک یا تست را انتخاب کنید.");
}

}  // namespace tarvolo::subscription_status
