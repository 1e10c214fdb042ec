#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <optional>

#include "platform/clock.h"

namespace tarvolo {

// A child process that lives across many exchanges: what the caller writes
// goes to its standard input, and its standard output comes back line by
// line. Its standard error is not kept. Destroying the session ends the
// child if it still runs.
class ProcessSession {
 public:
  virtual ~ProcessSession() = default;
  // True until the child has ended.
  virtual bool running() const = 0;
  virtual void write(const QByteArray& bytes) = 0;
  // The next whole line of standard output without its line end (LF or
  // CR LF); nullopt when the child ended, or `limit` passed, first.
  virtual QCoro::Task<std::optional<QByteArray>> readLine(Milliseconds limit) = 0;
};

}  // namespace tarvolo
