#pragma once

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "accounts.h"
#include "panel_faults.h"

namespace devpanel {

// What the panel's routes share: the accounts, the metadata and the bypass
// policy it hands out, and what the test endpoints set.
struct PanelState {
  PanelState(std::vector<WireGuardServer> servers, Json initialMeta)
      : accounts(std::move(servers)), meta(initialMeta), initialMeta(std::move(initialMeta)) {}

  Json currentMeta() {
    std::lock_guard lock(metaMutex);
    return meta;
  }

  Accounts accounts;
  PanelFaults faults;
  // The metadata and the bypass policy, guarded by metaMutex.
  std::mutex metaMutex;
  Json meta;
  const Json initialMeta;
  Json windows = Json{{"bypass_rules", Json::array({".ir"})}};
  bool windowsPresent = true;
  // Every API request is answered as by a panel whose back end is down.
  std::atomic<bool> unavailable = false;
};

}  // namespace devpanel
