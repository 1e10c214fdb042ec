#pragma once

#include <QCoroTask>
#include <functional>
#include <memory>

#include "platform/clock.h"
#include "platform/process_runner.h"
#include "platform/window_facility.h"
#include "store/local_store.h"

namespace tarvolo {

// Keeps the tunnel from outliving the window: a request to close the window
// forgets the saved connection, stops the tunnel (through the tunnel facade,
// with the service manager as fallback; a connect under way gives up) and
// only then destroys the window.
class WindowsCloseGuard final : public WindowEventListener {
 public:
  struct Dependencies {
    WindowFacility& window;
    Clock& clock;
    ProcessRunner& processes;
    StoreOpener openStore;
    std::function<QCoro::Task<void>()> stopTunnel;
    // When the stop does not finish in time: what must not outlive the
    // program goes at once (see TunnelBackend::abandon).
    std::function<QCoro::Task<void>()> abandonTunnel;
    std::function<void(int)> exitProcess;
    // Forgets the configuration a restore would start again; never throws.
    std::function<void()> forgetRestore = nullptr;
  };

  explicit WindowsCloseGuard(Dependencies dependencies) : m_deps(std::move(dependencies)) {}

  // Registers as window listener and turns close interception on.
  QCoro::Task<void> install();

  void onWindowClose() override;
  // The close sequence itself; never fails.
  QCoro::Task<void> close();

  bool closing() const { return m_closing; }

 private:
  QCoro::Task<void> forgetSavedConnection();
  QCoro::Task<void> stopTunnel();

  Dependencies m_deps;
  bool m_closing = false;
};

}  // namespace tarvolo
