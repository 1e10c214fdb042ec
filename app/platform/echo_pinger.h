#pragma once

#include <QCoroTask>
#include <QString>
#include <chrono>
#include <optional>

#include "platform/clock.h"

namespace tarvolo {

// ICMP echo, as a ping does it: Windows' IP Helper echo functions, or a
// socket on Linux.
class EchoPinger {
 public:
  virtual ~EchoPinger() = default;

  // Sends one echo request to `address` (an IPv4 or IPv6 address as text)
  // and waits at most `timeout` for its answer. Returns the round trip, or
  // none when no answer came in time, the address is not one, or the
  // request could not be sent. Never throws; requests may overlap.
  virtual QCoro::Task<std::optional<std::chrono::microseconds>> echo(QString address,
                                                                     Milliseconds timeout) = 0;
};

}  // namespace tarvolo
