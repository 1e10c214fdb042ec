#pragma once

#include <QString>

namespace tarvolo {

// What the account's subscription allows, as the screen reads it. Its
// owner is account/subscription, which alone holds it mutable; everyone
// else reads it from the screen's state (HomePageState::subscription()).
struct SubscriptionModel {
  bool hasSub = false;  // a subscription that allows a connection
  bool trialAllowed = false;
  // A trial was just activated: the next connect waits for its tunnel to
  // be made ready (and takes the wait).
  bool trialJustActivated = false;
  bool trialStarting = false;            // a trial is being asked for
  QString subEnd = QStringLiteral("-");  // as the panel gives it; "-": none
  QString subSource;                     // "paid", "trial", "gift"...
  QString subPlanId;
  qint64 quotaLimitBytes = 0;  // 0: no quota
  qint64 quotaUsedBytes = 0;
  qint64 quotaRemainingBytes = 0;
  double quotaPercent = 0;
  bool quotaExceeded = false;
};

}  // namespace tarvolo
