#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>

#include "panel/server_records.h"
#include "platform/app_version.h"
#include "platform/clock.h"
#include "state/connection_model.h"
#include "state/metadata_model.h"
#include "state/server_choice_model.h"
#include "state/status_line.h"
#include "state/subscription_model.h"
#include "state/text_input.h"

namespace tarvolo {

struct ScreenModels;

// What the single screen shows: the models of the account, the
// subscription, the servers and the connection (state/screen_models.h),
// which it reads through const references, the status line, and the
// screen's update. Each model has one owner, which the composition root
// (application/app_main) gives the model's only mutable reference; the owner
// changes it through its own operations and announces the change here. The
// screen reads the properties.
//
// How a change reaches the screen: the screen sees the fields only when
// they are announced, by update() or redraw(), one announcement per change
// and only while the screen is attached. A change the screen must show at
// once goes through update(), which also drops it once the screen is torn
// down. The owners write some fields directly (an operation in progress, a
// recovery running, whether someone is signed in, the server in use, the
// fields they prepare before one announcement): they must hold whether or
// not the screen is attached (a sign-out or a recovery runs on while the
// window closes), and the screen shows them at the next announcement. What
// the connection keeps for itself (its watch, its checks and recoveries, a
// disconnect asked for) is not here: it is connection/'s own
// (ConnectionRun).
class HomePageState final : public QObject {
  Q_OBJECT

 public:
  // Where the connection stands, as the power button and the state pill
  // show it; derived from the fields when the screen is drawn.
  enum class PowerState {
    SignedOut,       // nobody is signed in and nothing runs
    NoSubscription,  // signed in without a subscription: the button leads to a purchase
    Ready,           // a subscription and no tunnel: the button connects
    Working,         // an operation runs without a subscription (a sign-in, a trial)
    Connecting,      // a connection is being made with a subscription
    Connected,       // the tunnel is up, also while a recovery runs
  };
  Q_ENUM(PowerState)

  // The step of the sign-in panel.
  enum class SignInStep {
    Mobile,    // the mobile number is asked for
    Password,  // the account's 4-digit PIN is asked for
    Otp,       // the SMS code just sent is asked for
    SetPin,    // a new PIN and its repetition are asked for
  };
  Q_ENUM(SignInStep)

  // Where the sign-in stands, as the screen reads it. Its owners are the
  // sign-in (account/sign_in) and, for signedIn, the account's session.
  struct SignInModel {
    SignInStep loginStep = SignInStep::Mobile;
    QString mobile;        // the number being signed in, as typed
    bool isReset = false;  // the sign-in replaces a forgotten PIN
    bool busy = false;     // a step of the sign-in waits for the panel
    // Someone is signed in: the account's session (account/account_session)
    // holds the token and keeps this in step with it.
    bool signedIn = false;
  };

  // How full the quota is, as the quota bar colours it.
  enum class QuotaLevel {
    Normal,    // below 80 %
    High,      // 80 % or more
    Exceeded,  // the panel says the quota is used up
  };
  Q_ENUM(QuotaLevel)

  // The tunnel's quality as the readout below the status card shows it.
  enum class LinkCondition {
    Hidden,     // not connected, or a recovery or a stop is under way: no readout
    Measuring,  // connected; no echo has ended yet
    Good,
    // Loss above 10 % or jitter above 30 ms over the last 20 s; held for a
    // minute at least, and until the last 20 s are clearly better.
    Unstable,
    NoAnswer,  // no answer from the server for 6 s
  };
  Q_ENUM(LinkCondition)

  // What the quality readout shows.
  struct LinkReadout {
    LinkCondition condition = LinkCondition::Hidden;
    int pingMs = -1;  // the median round trip of the last 20 s; -1: none
    int jitterMs = 0;
    int lossPercent = 0;
    QList<int> history;  // the last 30 round trips, oldest first; -1: no answer
    bool operator==(const LinkReadout&) const = default;
  };

  Q_PROPERTY(tarvolo::TextInput* mobileInput READ mobileInputObject CONSTANT)
  Q_PROPERTY(tarvolo::TextInput* passwordInput READ passwordInputObject CONSTANT)
  Q_PROPERTY(tarvolo::TextInput* codeInput READ codeInputObject CONSTANT)
  Q_PROPERTY(tarvolo::TextInput* pinInput READ pinInputObject CONSTANT)
  Q_PROPERTY(tarvolo::TextInput* pinConfirmInput READ pinConfirmInputObject CONSTANT)
  // Read-only to the screen: the operations of the subsystems change them.
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(bool connected READ connectedValue NOTIFY changed)
  Q_PROPERTY(bool hasSub READ hasSubValue NOTIFY changed)
  Q_PROPERTY(bool offline READ offline NOTIFY changed)
  Q_PROPERTY(bool noticeEnabled READ noticeEnabledValue NOTIFY changed)
  Q_PROPERTY(bool updateAvailable READ updateAvailableValue NOTIFY changed)
  Q_PROPERTY(bool trialAllowed READ trialAllowedValue NOTIFY changed)
  Q_PROPERTY(bool recovering READ recoveringValue NOTIFY changed)
  Q_PROPERTY(SignInStep loginStep READ loginStepValue NOTIFY changed)
  Q_PROPERTY(QString mobile READ mobileValue NOTIFY changed)
  Q_PROPERTY(QString selectedMode READ selectedModeValue NOTIFY changed)
  Q_PROPERTY(QString selectedServer READ selectedServerValue NOTIFY changed)
  Q_PROPERTY(QString statusTitle READ statusTitle NOTIFY changed)
  Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
  Q_PROPERTY(QString subEnd READ subEndValue NOTIFY changed)
  Q_PROPERTY(QString subSource READ subSourceValue NOTIFY changed)
  Q_PROPERTY(QString subPlanId READ subPlanIdValue NOTIFY changed)
  Q_PROPERTY(qint64 quotaLimitBytes READ quotaLimitBytesValue NOTIFY changed)
  Q_PROPERTY(qint64 quotaRemainingBytes READ quotaRemainingBytesValue NOTIFY changed)
  Q_PROPERTY(double quotaPercent READ quotaPercentValue NOTIFY changed)
  Q_PROPERTY(bool quotaExceeded READ quotaExceededValue NOTIFY changed)
  Q_PROPERTY(QString purchaseLink READ purchaseLinkValue NOTIFY changed)
  Q_PROPERTY(QString noticeTitle READ noticeTitleValue NOTIFY changed)
  Q_PROPERTY(QString noticeBody READ noticeBodyValue NOTIFY changed)
  Q_PROPERTY(QString updateMessage READ updateMessageValue NOTIFY changed)
  Q_PROPERTY(bool signedIn READ signedIn NOTIFY changed)
  // The status pair tells of a failed connect or recovery.
  Q_PROPERTY(bool failureShown READ failureShown NOTIFY changed)
  Q_PROPERTY(bool isTrial READ isTrial NOTIFY changed)
  Q_PROPERTY(QString appVersion READ appVersion CONSTANT)
  // Derived at drawing time.
  Q_PROPERTY(QString daysLeftText READ daysLeftText NOTIFY changed)
  Q_PROPERTY(QString endDateText READ endDateText NOTIFY changed)
  Q_PROPERTY(QVariantList serverTabs READ serverTabs NOTIFY changed)
  Q_PROPERTY(QString highlightedServerId READ highlightedServerId NOTIFY changed)
  Q_PROPERTY(QVariantList modeTabs READ modeTabs CONSTANT)
  Q_PROPERTY(PowerState powerState READ powerState NOTIFY changed)
  Q_PROPERTY(QuotaLevel quotaLevel READ quotaLevel NOTIFY changed)
  Q_PROPERTY(QString quotaLineText READ quotaLineText NOTIFY changed)
  Q_PROPERTY(QString updateText READ updateText NOTIFY changed)
  // The quality readout, announced on its own (every 2 s while connected),
  // each field by its own signal: a figure is drawn again only when it
  // changes.
  Q_PROPERTY(LinkCondition linkCondition READ linkConditionValue NOTIFY linkConditionChanged)
  Q_PROPERTY(int pingMs READ pingMsValue NOTIFY pingMsChanged)
  Q_PROPERTY(int jitterMs READ jitterMsValue NOTIFY jitterMsChanged)
  Q_PROPERTY(int lossPercent READ lossPercentValue NOTIFY lossPercentChanged)
  Q_PROPERTY(QVariantList pingHistory READ pingHistory NOTIFY pingHistoryChanged)
  Q_PROPERTY(QString linkNoticeText READ linkNoticeText NOTIFY linkConditionChanged)

  // A new state showing `models` (state/screen_models.h), which outlive it:
  // the state only reads them; each model's owner changes it.
  static std::unique_ptr<HomePageState> createState(const ScreenModels& models);

  // Text inputs of the sign-in panel; owned by the state.
  TextInput* const mobileInput;
  TextInput* const passwordInput;
  TextInput* const codeInput;
  TextInput* const pinInput;
  TextInput* const pinConfirmInput;

  // True when the current subscription is a trial.
  bool isTrial() const;
  // The subscription box's texts (days left counted from now).
  QString daysLeftText() const;
  QString endDateText() const;
  // The server tabs, left to right: "auto" ("Auto"), then the first three
  // servers; each {"serverId", "label"}.
  QVariantList serverTabs() const;
  // The server tab to highlight: the server in use while connected, else
  // the stored choice.
  QString highlightedServerId() const;
  // The mode tabs, left to right: TCP, UDP, Auto; each {"value", "label"}.
  static QVariantList modeTabs();
  PowerState powerState() const;
  QuotaLevel quotaLevel() const;
  // The quota line: the quota's text, or that none is set.
  QString quotaLineText() const;
  // The update card's text: the panel's message, or the standard one.
  QString updateText() const;
  bool signedIn() const { return m_signIn.signedIn; }
  // The readout's history as the screen reads it.
  QVariantList pingHistory() const;
  // The line under the readout's figures: what an unstable link or a
  // silent server means to the player; empty otherwise.
  QString linkNoticeText() const;
  // What the panel's metadata says (its owner: account/app_metadata).
  const MetadataModel& metadata() const { return m_metadata; }
  // The servers offered and the options' choices (its owner:
  // account/server_choices).
  const ServerChoiceModel& serverChoice() const { return m_serverChoice; }
  // The quality readout (its owner: connection/quality_prober).
  const LinkReadout& link() const { return m_link; }
  // Where the tunnel stands (its owner: connection/'s control and watch).
  const ConnectionModel& connection() const { return m_connection; }
  // Where the sign-in stands (its owners: account/sign_in and the session).
  const SignInModel& signIn() const { return m_signIn; }
  // What the subscription allows (its owner: account/subscription).
  const SubscriptionModel& subscription() const { return m_subscription; }
  // An operation runs that holds the screen's buttons: a step of the
  // sign-in, a trial being asked for, a connect or a recovery; each is
  // written by its own model's owner.
  bool busy() const { return m_signIn.busy || m_subscription.trialStarting || m_connection.busy(); }
  // The status card's pair (state/status_line.h: its rule), and whether the
  // network was last found out of reach.
  const StatusPair& status() const { return m_status.pair(); }
  QString statusTitle() const { return m_status.pair().title; }
  QString statusText() const { return m_status.pair().text; }
  bool offline() const { return m_status.offline(); }
  bool failureShown() const { return m_status.failure(); }

  // True while the screen is shown (from its start-up to its tear-down).
  bool attached() const { return m_attached; }
  void attach() { m_attached = true; }
  void detach() { m_attached = false; }

  // Applies `change` to the fields and redraws the screen from them, all in
  // one announcement. Does nothing once the screen is torn down; returns
  // whether the change was made.
  bool update(const std::function<void(HomePageState&)>& change);
  // Announces the fields as they are, in one redraw (while attached): for
  // fields written directly, see above.
  void redraw();
  // Shows a transient message at the bottom of the window (while attached).
  void snack(const QString& text);

  static QString appVersion();

  // The user acted on the screen (state/status_line.h): the screen's
  // actions tell it, all but the support report's.
  void userActed() { m_status.userActed(); }
  // The status line, where each owner posts its pairs (news or findings)
  // and the connection's owner tells each phase it enters.
  StatusLine& statusLine() { return m_status; }
  // The quality readout's owner changed it from `before`: announces each
  // figure that changed (while attached).
  void linkChangedFrom(const LinkReadout& before);

 signals:
  void changed();
  // Any field of the quality readout changed (after the fields' own signals).
  void linkChanged();
  void linkConditionChanged();
  void pingMsChanged();
  void jitterMsChanged();
  void lossPercentChanged();
  void pingHistoryChanged();
  void snackRequested(const QString& text);

 private:
  explicit HomePageState(const ScreenModels& models);
  TextInput* mobileInputObject() const { return mobileInput; }
  TextInput* passwordInputObject() const { return passwordInput; }
  TextInput* codeInputObject() const { return codeInput; }
  TextInput* pinInputObject() const { return pinInput; }
  TextInput* pinConfirmInputObject() const { return pinConfirmInput; }

  // Readers of the properties above.
  bool connectedValue() const { return m_connection.connected(); }
  bool hasSubValue() const { return m_subscription.hasSub; }
  bool noticeEnabledValue() const { return m_metadata.noticeEnabled; }
  bool updateAvailableValue() const { return m_metadata.updateAvailable; }
  bool trialAllowedValue() const { return m_subscription.trialAllowed; }
  bool recoveringValue() const { return m_connection.recoveryRunning(); }
  SignInStep loginStepValue() const { return m_signIn.loginStep; }
  QString mobileValue() const { return m_signIn.mobile; }
  QString selectedModeValue() const { return m_serverChoice.selectedMode; }
  QString selectedServerValue() const { return m_serverChoice.selectedServer; }
  QString subEndValue() const { return m_subscription.subEnd; }
  QString subSourceValue() const { return m_subscription.subSource; }
  QString subPlanIdValue() const { return m_subscription.subPlanId; }
  qint64 quotaLimitBytesValue() const { return m_subscription.quotaLimitBytes; }
  qint64 quotaRemainingBytesValue() const { return m_subscription.quotaRemainingBytes; }
  double quotaPercentValue() const { return m_subscription.quotaPercent; }
  bool quotaExceededValue() const { return m_subscription.quotaExceeded; }
  QString purchaseLinkValue() const { return m_metadata.purchaseLink; }
  QString noticeTitleValue() const { return m_metadata.noticeTitle; }
  QString noticeBodyValue() const { return m_metadata.noticeBody; }
  QString updateMessageValue() const { return m_metadata.updateMessage; }
  LinkCondition linkConditionValue() const { return m_link.condition; }
  int pingMsValue() const { return m_link.pingMs; }
  int jitterMsValue() const { return m_link.jitterMs; }
  int lossPercentValue() const { return m_link.lossPercent; }

  // The models, as their owners keep them (state/screen_models.h).
  const ConnectionModel& m_connection;
  const SubscriptionModel& m_subscription;
  const SignInModel& m_signIn;
  const MetadataModel& m_metadata;
  const ServerChoiceModel& m_serverChoice;
  const LinkReadout& m_link;
  StatusLine m_status;
  bool m_attached = false;
};

}  // namespace tarvolo
