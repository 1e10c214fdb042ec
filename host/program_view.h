#pragma once
// The program's one window: its set-up, and the root view that shows the
// application's state in it.
#include <QQuickView>

#include "first_frame_show.h"
#include "state/home_page_state.h"
#include "state/screen_actions.h"

namespace tarvolo::host {

// Title, background, size and place, QML import path, and the engine's
// quit ending the event loop.
void setUpProgramView(QQuickView& view);

// Loads the screens showing `state`; the window appears at its first frame
// (marked on `frame`). A screen that does not load ends the event loop with
// code 1, its errors on standard error.
void startRootView(QQuickView& view, FirstFrame& frame, HomePageState& state,
                   ScreenActions& actions);

}  // namespace tarvolo::host
