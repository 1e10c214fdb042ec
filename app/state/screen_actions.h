#pragma once

#include <QString>

namespace tarvolo {

// What the screen asks of the application: the operations behind its
// buttons and tabs. The screen state hands each of its actions here; the
// application wires them to the account and connection operations. Each
// starts its work and returns at once; outcomes reach the screen through the
// state.
class ScreenActions {
 public:
  virtual ~ScreenActions() = default;

  // The sign-in panel's main button: the step of `loginStep`.
  virtual void login() = 0;
  // Asks for an SMS code; `reset` for a forgotten PIN.
  virtual void startAuth(bool reset) = 0;
  // Back to the mobile number step.
  virtual void changeNumber() = 0;
  // The header's sign-out.
  virtual void logout() = 0;
  virtual void activateTrial() = 0;
  // The power button.
  virtual void connect() = 0;
  virtual void disconnect() = 0;
  // The option tabs: a server identifier or "auto"; a mode "auto", "tcp" or "udp".
  virtual void selectServer(const QString& serverId) = 0;
  virtual void selectMode(const QString& mode) = 0;
  // The service's web pages, opened in the browser.
  virtual void openPurchasePage() = 0;
  virtual void openDownloadPage() = 0;
  // The support report: written to the user's Desktop and shown there.
  virtual void writeSupportReport() = 0;
};

}  // namespace tarvolo
