/*
 * Computes a window size that fits the screen's work area and then pins the window to it, centred.
 * A step that fails is logged and the next one still runs.
 */
#include "application/window_fitting.h"

#include <QLoggingCategory>
#include <algorithm>
#include <optional>

#include "platform/failure.h"

namespace tarvolo {
namespace {

Q_LOGGING_CATEGORY(lcWindow, "tarvolo.window")

constexpr double kDefaultWidth = 440;
constexpr double kDefaultHeight = 860;
constexpr double kFallbackHeight = 720;  // the platform could not tell
constexpr double kMinWidth = 360;
constexpr double kMinHeight = 540;
constexpr double kMargin = 24;

double fit(double available, double low, double high) {
  // Written as a negation so that NaN is caught along with zero and negative values.
  if (!(available > 0)) return high;
  // For heights (540 to 860): 728 gives 704, 1040 is cut to 860, and 500 is raised to 540.
  return std::clamp(available - kMargin, low, high);
}

template <typename Operation>
QCoro::Task<void> tolerate(const char* what, Operation operation) {
  // The operation is called inside the try, so a throw from the call itself is caught too.
  try {
    co_await operation();
  } catch (...) {
    qCWarning(lcWindow) << "window operation failed and was skipped:" << what
                        << failureText(std::current_exception());
  }
}

}  // namespace

WindowSize windowSizeFromWorkArea(std::optional<QSizeF> workArea) {
  if (!workArea) return {kDefaultWidth, kFallbackHeight};
  return {fit(workArea->width(), kMinWidth, kDefaultWidth),
          fit(workArea->height(), kMinHeight, kDefaultHeight)};
}

QCoro::Task<WindowSize> fitWindowsWindowToWorkArea(WindowFacility& window) {
  const WindowSize size = windowSizeFromWorkArea(window.workArea());

  co_await tolerate("size", [&] { return window.setSize(size.width, size.height); });
  // Equal minimum and maximum leave the window one possible size.
  co_await tolerate("minimum size", [&] { return window.setMinimumSize(size.width, size.height); });
  co_await tolerate("maximum size", [&] { return window.setMaximumSize(size.width, size.height); });
  co_await tolerate("centre", [&] { return window.center(); });
  co_return size;
}

}  // namespace tarvolo
