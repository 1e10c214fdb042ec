#pragma once

#include "account/server_choices.h"
#include "account/subscription.h"
#include "connection/connection_control.h"
#include "connection/connection_run.h"
#include "connection/connection_watch.h"
#include "platform/app_lifecycle.h"
#include "state/home_page_state.h"

namespace tarvolo {

// What happens when the application comes back to the foreground: the
// tunnel is reconciled with the stored intent and checked, and the account
// and the server list are refreshed.
class ForegroundReturn {
 public:
  struct Dependencies {
    HomePageState& state;
    ConnectionRun& run;
    ConnectionControl& control;
    ConnectionWatch& watch;
    Subscription& subscription;
    ServerChoices& servers;
  };

  explicit ForegroundReturn(Dependencies dependencies) : m_deps(dependencies) {}

  // Acts on Resumed only; starts its chains and returns. The reconciliation
  // is skipped while a connect or a recovery is still proving a tunnel: it
  // would stop that tunnel under them.
  void didChangeAppLifecycleState(AppLifecycleState lifecycleState);

 private:
  QCoro::Task<void> reconcile();

  Dependencies m_deps;
};

}  // namespace tarvolo
