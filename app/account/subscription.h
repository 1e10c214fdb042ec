#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <functional>
#include <memory>

#include "account/account_keys.h"
#include "account/account_session.h"
#include "account/app_metadata.h"
#include "account/local_sign_out.h"
#include "account/server_choices.h"
#include "panel/panel_api.h"
#include "panel/panel_replies.h"
#include "platform/clock.h"
#include "state/home_page_state.h"
#include "state/subscription_model.h"
#include "store/local_store.h"

namespace tarvolo {

// The account's subscription and data quota: the check with the panel, the
// cached copy for an offline start, and the free trial. Every outcome is
// reported through the status pair (and the trial's through a snack). The
// owner of the subscription's model (state/subscription_model.h): the
// sign-in, the sign-out, the start-up and the connect change it through the
// operations below.
class Subscription {
 public:
  struct Dependencies {
    HomePageState& state;
    SubscriptionModel& model;
    AccountSession& session;
    PanelApi& panel;
    AccountKeys& keys;
    ServerChoices& servers;
    LocalSignOut& signOut;
    AppMetadata& metadata;
    Clock& clock;
    QString siteBaseUrl;
    StoreOpener openStore;
  };

  explicit Subscription(Dependencies dependencies) : m_deps(std::move(dependencies)) {}

  // Asks the panel for the account's state and applies the answer; nothing
  // while signed out. Never fails. Unless `silent`, the screen is redrawn
  // once more at the end.
  QCoro::Task<void> validate(bool silent = false);
  // Activates the free trial, waits for it to settle, then checks the
  // subscription; a failed request opens the purchase page. Never fails.
  QCoro::Task<void> activateTrial();
  // Writes the subscription's cache from the fields, in the order of its
  // table (store/store_keys.h).
  QCoro::Task<void> saveSubscriptionCache();
  // Takes each field the cache holds from `store` (without a screen
  // update); a field the cache lacks keeps its value.
  void loadSubscriptionCache(const LocalStore& store);
  // Sets the five quota fields of `model` from the panel's quota; none given
  // clears them (the owner's rule, without a screen update).
  static void applyQuota(SubscriptionModel& model, const panel_replies::QuotaInfo& quota);
  // The start-up's restore of the cache: its fields, then, offline, a cached
  // end date still in the future keeps the subscription usable (stored so)
  // unless its quota was spent; posts what the account then allows. No
  // screen update: the start-up redraws.
  QCoro::Task<void> restoreSubscriptionCache(LocalStore& store);
  // The status pair of a panel that cannot be used right now.
  void showTemporaryOnlineError();

  // The operations below change the model without a screen update: the
  // caller makes them in its own.
  //
  // What a sign-in's reply says of the subscription: whether one is
  // `active` (without one, no quota), whether a trial is allowed, and its
  // plan.
  void applySubscription(bool active, bool trialAllowed,
                         const panel_replies::SubscriptionInfo& info);
  // No subscription, plan or quota: the account is gone (the sign-out).
  void clear() { clear(m_deps.model); }
  static void clear(SubscriptionModel& model);
  // The panel allows a trial (its metadata says so).
  void allowTrial() { m_deps.model.trialAllowed = true; }
  // A connect has waited for the trial just activated: the next one does
  // not.
  void trialWaitDone() { m_deps.model.trialJustActivated = false; }
  // True when `endText` (a date, or a date and time with an optional zone;
  // everything from the first "." dropped; a date alone meaning the end of
  // that day, local time) names a moment after `now`.
  static bool cachedSubscriptionEndIsActive(const QString& endText, const QDateTime& now);

 private:
  // The plan the panel's reply names: its source (or type) and plan.
  void applyPlan(const panel_replies::SubscriptionInfo& info);
  void clearQuota() { clearQuota(m_deps.model); }
  static void clearQuota(SubscriptionModel& model);
  QCoro::Task<void> applyRefusal(panel_replies::AccountReply answer);
  QCoro::Task<void> askForTrial();

  Dependencies m_deps;
};

}  // namespace tarvolo
