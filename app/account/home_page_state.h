#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "account/app_version.h"
#include "account/text_input.h"
#include "connection/server_choice.h"
#include "platform/clock.h"

namespace tarvolo {

// Everything the single screen shows and the program knows about the
// account, the subscription, the servers and the connection. Operations of
// the subsystems work on it; the screen reads its properties. All changes
// the screen shows go through update(), which announces them in one redraw
// and only while the screen is attached.
class HomePageState final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* mobileInput READ mobileInputObject CONSTANT)
  Q_PROPERTY(QObject* passwordInput READ passwordInputObject CONSTANT)
  Q_PROPERTY(QObject* codeInput READ codeInputObject CONSTANT)
  Q_PROPERTY(QObject* pinInput READ pinInputObject CONSTANT)
  Q_PROPERTY(QObject* pinConfirmInput READ pinConfirmInputObject CONSTANT)
  Q_PROPERTY(bool busy MEMBER busy NOTIFY changed)
  Q_PROPERTY(bool connected MEMBER connected NOTIFY changed)
  Q_PROPERTY(bool hasSub MEMBER hasSub NOTIFY changed)
  Q_PROPERTY(bool offline MEMBER offline NOTIFY changed)
  Q_PROPERTY(bool noticeEnabled MEMBER noticeEnabled NOTIFY changed)
  Q_PROPERTY(bool updateAvailable MEMBER updateAvailable NOTIFY changed)
  Q_PROPERTY(bool forceUpdate MEMBER forceUpdate NOTIFY changed)
  Q_PROPERTY(bool isReset MEMBER isReset NOTIFY changed)
  Q_PROPERTY(bool trialAllowed MEMBER trialAllowed NOTIFY changed)
  Q_PROPERTY(bool trialJustActivated MEMBER trialJustActivated NOTIFY changed)
  Q_PROPERTY(bool verifying MEMBER verifying NOTIFY changed)
  Q_PROPERTY(bool recovering MEMBER recovering NOTIFY changed)
  Q_PROPERTY(bool stopRequested MEMBER stopRequested NOTIFY changed)
  Q_PROPERTY(qint64 failedChecks MEMBER failedChecks NOTIFY changed)
  Q_PROPERTY(bool signedIn READ signedIn NOTIFY changed)
  Q_PROPERTY(QString loginStep MEMBER loginStep NOTIFY changed)
  Q_PROPERTY(QString mobile MEMBER mobile NOTIFY changed)
  Q_PROPERTY(QString selectedMode MEMBER selectedMode NOTIFY changed)
  Q_PROPERTY(QString selectedServer MEMBER selectedServer NOTIFY changed)
  Q_PROPERTY(QString connectedServerId MEMBER connectedServerId NOTIFY changed)
  Q_PROPERTY(QString connectedServerName MEMBER connectedServerName NOTIFY changed)
  Q_PROPERTY(QString statusTitle MEMBER statusTitle NOTIFY changed)
  Q_PROPERTY(QString statusText MEMBER statusText NOTIFY changed)
  Q_PROPERTY(QString subEnd MEMBER subEnd NOTIFY changed)
  Q_PROPERTY(QString subSource MEMBER subSource NOTIFY changed)
  Q_PROPERTY(QString subPlanId MEMBER subPlanId NOTIFY changed)
  Q_PROPERTY(qint64 quotaLimitBytes MEMBER quotaLimitBytes NOTIFY changed)
  Q_PROPERTY(qint64 quotaUsedBytes MEMBER quotaUsedBytes NOTIFY changed)
  Q_PROPERTY(qint64 quotaRemainingBytes MEMBER quotaRemainingBytes NOTIFY changed)
  Q_PROPERTY(double quotaPercent MEMBER quotaPercent NOTIFY changed)
  Q_PROPERTY(bool quotaExceeded MEMBER quotaExceeded NOTIFY changed)
  Q_PROPERTY(QString purchaseLink MEMBER purchaseLink NOTIFY changed)
  Q_PROPERTY(QString downloadUrl MEMBER downloadUrl NOTIFY changed)
  Q_PROPERTY(QString noticeTitle MEMBER noticeTitle NOTIFY changed)
  Q_PROPERTY(QString noticeBody MEMBER noticeBody NOTIFY changed)
  Q_PROPERTY(QString latestVersion MEMBER latestVersion NOTIFY changed)
  Q_PROPERTY(QString updateMessage MEMBER updateMessage NOTIFY changed)
  Q_PROPERTY(bool isTrial READ isTrial NOTIFY changed)
  Q_PROPERTY(QString appVersion READ appVersion CONSTANT)

 public:
  // A new state with the initial value of every field; `siteBaseUrl` is the
  // scheme and host of the service's web site, without a trailing slash.
  static std::unique_ptr<HomePageState> createState(const QString& siteBaseUrl);

  // Text inputs of the sign-in panel; owned by the state.
  TextInput* const mobileInput;
  TextInput* const passwordInput;
  TextInput* const codeInput;
  TextInput* const pinInput;
  TextInput* const pinConfirmInput;

  bool busy = false;
  bool connected = false;
  bool hasSub = false;
  bool offline = false;
  bool noticeEnabled = false;
  bool updateAvailable = false;
  bool forceUpdate = false;
  bool isReset = false;
  bool trialAllowed = false;
  bool trialJustActivated = false;
  std::unique_ptr<Timer> watchTimer;
  bool verifying = false;
  bool recovering = false;
  bool stopRequested = false;
  qint64 failedChecks = 0;
  std::optional<WallTime> lastRecoveryAt;
  QString token;  // empty: signed out; a secret, so not a property of the screen
  QString loginStep = QStringLiteral("mobile");
  QString mobile;
  QString setupToken;
  QString selectedMode = QStringLiteral("auto");
  QString selectedServer = QStringLiteral("auto");
  QString connectedServerId;
  QString connectedServerName;
  QList<ServerChoice> servers;
  QString statusTitle = QStringLiteral("آماده اتصال");
  QString statusText = QStringLiteral("برای شروع وارد شوید.");
  QString subEnd = QStringLiteral("-");
  QString subSource;
  QString subPlanId;
  qint64 quotaLimitBytes = 0;
  qint64 quotaUsedBytes = 0;
  qint64 quotaRemainingBytes = 0;
  double quotaPercent = 0;
  bool quotaExceeded = false;
  QString purchaseLink;
  QString downloadUrl;
  QString noticeTitle = QStringLiteral("اطلاعیه تارولو");
  QString noticeBody;
  QString latestVersion = kAppVersion;
  QString updateMessage;

  // True when the current subscription is a trial.
  bool isTrial() const;
  bool signedIn() const { return !token.isEmpty(); }

  // True while the screen is shown (from its start-up to its tear-down).
  bool attached() const { return m_attached; }
  void attach() { m_attached = true; }
  void detach() { m_attached = false; }

  // Applies `change` to the fields and redraws the screen from them, all in
  // one announcement. Does nothing once the screen is torn down; returns
  // whether the change was made.
  bool update(const std::function<void(HomePageState&)>& change);

  // Shows a transient message at the bottom of the window (while attached).
  void snack(const QString& text);

  static QString appVersion();

 signals:
  void changed();
  void snackRequested(const QString& text);

 private:
  HomePageState();
  QObject* mobileInputObject() const { return mobileInput; }
  QObject* passwordInputObject() const { return passwordInput; }
  QObject* codeInputObject() const { return codeInput; }
  QObject* pinInputObject() const { return pinInput; }
  QObject* pinConfirmInputObject() const { return pinConfirmInput; }

  bool m_attached = false;
};

}  // namespace tarvolo
