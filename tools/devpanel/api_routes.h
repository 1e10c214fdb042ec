#pragma once

#include <httplib.h>

#include "panel_state.h"

namespace devpanel {

// The panel API the client speaks, the installer download and the site's
// pages. Every API request is recorded and answered with a fault when a
// test has set one, or as unavailable when the panel is taken down.
void addApiRoutes(httplib::Server& server, PanelState& panel);

}  // namespace devpanel
