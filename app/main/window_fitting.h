#pragma once

#include <QCoroTask>

#include "platform/process_runner.h"
#include "platform/window_facility.h"

namespace tarvolo {

struct WindowSize {
  double width;
  double height;
  friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

// The script that prints the primary screen's working area as "W|H".
extern const QString kWorkAreaScript;

// The window size for the answer of the work-area script.
WindowSize windowSizeFromWorkArea(const ProcessResult& answer);

// Sizes the window to the primary screen's working area (fixed size:
// minimum = maximum = size) and centres it. Never fails: every window
// operation that fails is skipped.
QCoro::Task<WindowSize> fitWindowsWindowToWorkArea(ProcessRunner& processes,
                                                   WindowFacility& window);

}  // namespace tarvolo
