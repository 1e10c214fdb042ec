#pragma once

#include <httplib.h>

#include "panel_state.h"

namespace devpanel {

// The test endpoints under "/__test/", answering loopback only.
void addTestRoutes(httplib::Server& server, PanelState& panel);

}  // namespace devpanel
