/*
 * Runs the given stop under a time limit and turns to the service manager unless it finished. A
 * time-out and an exception both leave `stopped` false and so share one fallback.
 */
#include "tunnel/service_stop_fallback.h"

#include <QLoggingCategory>

#include "platform/coro/timeout.h"
#include "platform/failure.h"
#include "tunnel/tunnel_service.h"

namespace tarvolo {
namespace {

Q_LOGGING_CATEGORY(lcServiceStop, "tarvolo.tunnel.stop")

constexpr Milliseconds kTunnelStopLimit{8000};
// Together the two limits keep the whole call to about 11 s.
constexpr Milliseconds kServiceStopLimit{3000};

}  // namespace

QCoro::Task<bool> stopWithServiceFallback(Clock& clock, ProcessRunner& processes,
                                          std::function<QCoro::Task<void>()> stop) {
  bool stopped = false;
  try {
    stopped = co_await withTimeout(clock, stop(), kTunnelStopLimit);
    if (!stopped) qCWarning(lcServiceStop) << "the tunnel did not stop in time";
  } catch (...) {
    qCWarning(lcServiceStop) << "the tunnel stop failed:" << failureText(std::current_exception());
  }
  // The fallback stands after the try block because C++ allows no co_await inside a catch handler.
  if (stopped) co_return true;
  ProcessRequest serviceStop{QStringLiteral("sc.exe"),
                             {QStringLiteral("stop"), TunnelService::kServiceName},
                             {},
                             kServiceStopLimit};
  co_await processes.run(std::move(serviceStop));  // its outcome does not matter
  co_return false;
}

}  // namespace tarvolo
