#pragma once

#include <QQuickWindow>

namespace tarvolo::host {

// Development and measurement aids, built with the window driver (never into
// a Windows release) and switched on by environment variables:
//   TARVOLO_FIRST_FRAME_MARK=FILE  writes the wall time (ns since 1970) of the first frame
//   TARVOLO_SCREENSHOT=FILE        saves a picture of the window once it has settled
//   TARVOLO_CLOSE_AFTER_SCREENSHOT=1  then asks the window to close, as a user would
//   TARVOLO_NETWORK_NOTICES=off    the network is followed at the watch period only
void installDevelopmentHooks(QQuickWindow& window);

}  // namespace tarvolo::host
