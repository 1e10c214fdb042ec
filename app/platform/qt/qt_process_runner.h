#pragma once

#include "platform/process_runner.h"

namespace tarvolo {

// Runs programs with QProcess on the current event loop. The time-out is a
// timer of the given clock, so a virtual clock can drive it in tests.
class QtProcessRunner final : public ProcessRunner {
 public:
  explicit QtProcessRunner(Clock& clock) : m_clock(clock) {}
  QCoro::Task<ProcessResult> run(ProcessRequest request) override;
  QCoro::Task<std::unique_ptr<ProcessSession>> startSession(QString program,
                                                            QStringList arguments) override;

 private:
  Clock& m_clock;
};

}  // namespace tarvolo
