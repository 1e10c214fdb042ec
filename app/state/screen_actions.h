#pragma once

#include <QObject>
#include <QString>

namespace tarvolo {

// What the screen asks of the application: the operations behind its
// buttons and tabs, which the screen calls on this object itself. The
// application wires them to the account and connection operations. Each
// starts its work and returns at once; outcomes reach the screen through the
// state.
class ScreenActions : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // The sign-in panel's main button: the step of `loginStep`.
  Q_INVOKABLE virtual void login() = 0;
  // Asks for an SMS code; `reset` for a forgotten PIN.
  Q_INVOKABLE virtual void startAuth(bool reset) = 0;
  // Back to the mobile number step.
  Q_INVOKABLE virtual void changeNumber() = 0;
  // The header's sign-out.
  Q_INVOKABLE virtual void logout() = 0;
  Q_INVOKABLE virtual void activateTrial() = 0;
  // The power button's two actions (named apart from QObject::connect and
  // QObject::disconnect, which they would hide).
  Q_INVOKABLE virtual void connectTunnel() = 0;
  Q_INVOKABLE virtual void disconnectTunnel() = 0;
  // The option tabs: a server identifier or "auto"; a mode "auto", "tcp" or "udp".
  Q_INVOKABLE virtual void selectServer(const QString& serverId) = 0;
  Q_INVOKABLE virtual void selectMode(const QString& mode) = 0;
  // The service's web pages, opened in the browser.
  Q_INVOKABLE virtual void openPurchasePage() = 0;
  Q_INVOKABLE virtual void openDownloadPage() = 0;
  // The support report: written to the user's Desktop and shown there.
  Q_INVOKABLE virtual void writeSupportReport() = 0;
};

}  // namespace tarvolo
