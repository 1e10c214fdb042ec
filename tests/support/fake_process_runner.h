#pragma once

#include <functional>
#include <vector>

#include "platform/clock.h"
#include "platform/process_runner.h"

namespace tarvolo::testing {

// A scripted process runner. The script answers each request; an answer of
// hang() (nothing) never ends by itself and honours the request's time-out on the
// given clock, as the real runner does.
class FakeProcessRunner final : public ProcessRunner {
 public:
  using Script = std::function<std::optional<ProcessResult>(const ProcessRequest&)>;
  FakeProcessRunner(Clock& clock, Script script) : m_clock(clock), m_script(std::move(script)) {}

  QCoro::Task<ProcessResult> run(ProcessRequest request) override;

  static ProcessResult exited(int code, QByteArray out = {}, QByteArray err = {});
  static ProcessResult notStarted(QString error = QStringLiteral("No such file or directory"));
  static std::optional<ProcessResult> hang() { return std::nullopt; }

  std::vector<ProcessRequest> requests;
  // When set, how long each answered program runs before its answer.
  std::function<Milliseconds(const ProcessRequest&)> runsFor;

 private:
  Clock& m_clock;
  Script m_script;
};

}  // namespace tarvolo::testing
