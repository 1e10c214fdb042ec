/*
 * Asks PowerShell for the primary screen's working area, turns the printed text into a width and
 * height, and applies that one size to the window. The flow is one way: the query's answer goes
 * through windowSizeFromWorkArea, which picks a default for whatever it cannot read, and the
 * result drives four window operations in turn. No failure of the query or of a window operation
 * reaches the caller, who gets the computed size even if applying it failed.
 */
#include "main/window_fitting.h"

#include <QLoggingCategory>
#include <algorithm>
#include <optional>

#include "platform/failure.h"

namespace tarvolo {
namespace {

Q_LOGGING_CATEGORY(lcWindow, "tarvolo.window")

constexpr double kDefaultWidth = 440;
constexpr double kDefaultHeight = 860;
constexpr double kFallbackHeight = 720;  // the query itself failed or hung
constexpr double kMinWidth = 360;
constexpr double kMinHeight = 540;
// Taken once from the whole width or height, not once per side.
constexpr double kMargin = 24;
constexpr Milliseconds kQueryTimeout{3000};

std::optional<double> parseNumber(const QString& text) {
  bool ok = false;
  const double value = text.trimmed().toDouble(&ok);
  if (!ok) return std::nullopt;
  return value;
}

// A missing, zero, negative or NaN measure gives `high`, as the comparison is negated. A height of
// 728 gives 704; 1040 gives 1016, cut to 860; 500 gives 476, raised to 540, so on a very low
// screen the window is taller than the working area.
double fit(std::optional<double> available, double low, double high) {
  if (!available || !(*available > 0)) return high;
  return std::clamp(*available - kMargin, low, high);
}

// The operation is started inside the try, so a throw before its first suspension is caught as
// well as a later one.
template <typename Operation>
QCoro::Task<void> tolerate(const char* what, Operation operation) {
  try {
    co_await operation();
  } catch (...) {
    qCWarning(lcWindow) << "window operation failed and was skipped:" << what
                        << failureText(std::current_exception());
  }
}

}  // namespace

const QString kWorkAreaScript = QStringLiteral(
    "Add-Type -AssemblyName System.Windows.Forms; "
    "$w=[System.Windows.Forms.Screen]::PrimaryScreen.WorkingArea; "
    "Write-Output ($w.Width.ToString() + '|' + $w.Height.ToString())");

WindowSize windowSizeFromWorkArea(const ProcessResult& answer) {
  if (!answer.finished()) return {kDefaultWidth, kFallbackHeight};
  if (answer.exitCode != 0) return {kDefaultWidth, kDefaultHeight};
  const QStringList parts = answer.outputText().trimmed().split(QLatin1Char('|'));
  if (parts.size() != 2) return {kDefaultWidth, kDefaultHeight};
  // Each half falls back by itself: "1366|x" gives the fitted width 440 and the default height
  // 860.
  return {fit(parseNumber(parts[0]), kMinWidth, kDefaultWidth),
          fit(parseNumber(parts[1]), kMinHeight, kDefaultHeight)};
}

QCoro::Task<WindowSize> fitWindowsWindowToWorkArea(ProcessRunner& processes,
                                                   WindowFacility& window) {
  ProcessRequest query{QStringLiteral("powershell.exe"),
                       {QStringLiteral("-NoProfile"), QStringLiteral("-NonInteractive"),
                        QStringLiteral("-WindowStyle"), QStringLiteral("Hidden"),
                        QStringLiteral("-Command"), kWorkAreaScript},
                       {},
                       kQueryTimeout};
  ProcessResult answer;
  try {
    answer = co_await processes.run(std::move(query));
  } catch (...) {
    // The exception is turned into an outcome, so the sizing below still runs.
    answer.outcome = ProcessResult::Outcome::FailedToStart;
  }
  const WindowSize size = windowSizeFromWorkArea(answer);

  co_await tolerate("size", [&] { return window.setSize(size.width, size.height); });
  co_await tolerate("minimum size", [&] { return window.setMinimumSize(size.width, size.height); });
  co_await tolerate("maximum size", [&] { return window.setMaximumSize(size.width, size.height); });
  co_await tolerate("centre", [&] { return window.center(); });
  co_return size;
}

}  // namespace tarvolo
