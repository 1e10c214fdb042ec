#pragma once

#include <QCoroTask>
#include <functional>

#include "account/account_session.h"
#include "account/app_metadata.h"
#include "account/server_choices.h"
#include "account/subscription.h"
#include "connection/connection_control.h"
#include "connection/connection_run.h"
#include "connection/connection_watch.h"
#include "flows/foreground_return.h"
#include "platform/app_lifecycle.h"
#include "platform/clock.h"
#include "state/home_page_state.h"
#include "store/local_store.h"
#include "tunnel/wg_bridge.h"

namespace tarvolo {

// The screen's start-up and tear-down: what the store holds goes into the
// state, the bypass policy is restored, the connection is brought in line
// with the real tunnel, and the first panel requests start.
class ScreenStartup {
 public:
  struct Dependencies {
    HomePageState& state;
    AccountSession& session;
    ConnectionRun& run;
    WgBridge& tunnel;
    Clock& clock;
    AppLifecycle& lifecycle;
    ConnectionControl& control;
    ConnectionWatch& watch;
    ForegroundReturn& foreground;
    Subscription& subscription;
    ServerChoices& servers;
    AppMetadata& metadata;
    StoreOpener openStore;
    // Ends once the window has shown its first frame; none: nothing to wait for.
    std::function<QCoro::Task<void>()> firstFrameShown = {};
  };

  explicit ScreenStartup(Dependencies dependencies) : m_deps(std::move(dependencies)) {}
  ~ScreenStartup() { dispose(); }

  // Once, when the screen is attached: observes the lifecycle and starts
  // the start-up without waiting for it.
  void initState();
  // The start-up, then the metadata request (not awaited). Throws where the
  // start-up stops (see load).
  QCoro::Task<void> bootstrap();
  // Marks the first frame shown once it is.
  QCoro::Task<void> noteFirstFrame();
  // Loads the store into the state and starts the first checks, in order.
  // A failure of the store or of an awaited step ends it there, keeping
  // what was set so far.
  QCoro::Task<void> load();
  // Once, when the screen is torn down: stops observing, stops the watch
  // and detaches the state, so that late answers change nothing visible.
  void dispose();

 private:
  // Fields from the cached subscription, the offline rule that trusts a
  // cached end date, and the status pair that follows from them.
  QCoro::Task<void> restoreSubscriptionCache(LocalStore& store);
  Dependencies m_deps;
  std::optional<int> m_observer;
  // The first frame has been shown: returns to the foreground count from
  // then on (the window's own activation as it first shows is none; the
  // start-up reconciles and checks right after that frame).
  bool m_frameShown = false;
};

}  // namespace tarvolo
