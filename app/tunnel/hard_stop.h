#pragma once

#include <QCoroTask>

#include "platform/clock.h"
#include "tunnel/wg_bridge.h"

namespace tarvolo {

// Stops the tunnel for certain, for the sign-out, the disconnect, a connect
// whose tunnels showed no handshake and a recovery that found nothing: at
// most two passes of stop, 220 ms, "is it up?" (the passes end once it is
// down), then one more stop and 250 ms. A stop that fails is logged and
// the passes go on; never fails. Safe beside another stop (the facade's
// stop may be repeated).
QCoro::Task<void> hardStopVpn(WgBridge& tunnel, Clock& clock);

}  // namespace tarvolo
