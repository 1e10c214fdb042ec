#pragma once

#include <QCoroTask>
#include <optional>

#include "platform/window_facility.h"

namespace tarvolo {

struct WindowSize {
  double width;
  double height;
  friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

// The window size for the primary screen's working area; `workArea` is
// nothing when the platform could not tell.
WindowSize windowSizeFromWorkArea(std::optional<QSizeF> workArea);

// Sizes the window to the primary screen's working area (fixed size:
// minimum = maximum = size) and centres it. Never fails: every window
// operation that fails is skipped.
QCoro::Task<WindowSize> fitWindowsWindowToWorkArea(WindowFacility& window);

}  // namespace tarvolo
