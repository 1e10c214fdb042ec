/*
 * Plays a process runner from a script: a request is recorded, the script is asked, and the run
 * ends with the script's answer or, when there is none, with a time-out on the given clock. The
 * static builders make results for scripts to hand back.
 */
#include "fake_process_runner.h"

namespace tarvolo::testing {

ProcessResult FakeProcessRunner::exited(int code, QByteArray out, QByteArray err) {
  ProcessResult result;
  result.outcome = ProcessResult::Outcome::Finished;
  result.exitCode = code;
  result.standardOutput = std::move(out);
  result.standardError = std::move(err);
  return result;
}

ProcessResult FakeProcessRunner::notStarted(QString error) {
  ProcessResult result;
  result.outcome = ProcessResult::Outcome::FailedToStart;
  result.errorText = std::move(error);
  return result;
}

QCoro::Task<ProcessResult> FakeProcessRunner::run(ProcessRequest request) {
  requests.push_back(request);
  std::optional<ProcessResult> answer = m_script(request);
  if (answer) {
    // The delay passes on the given clock, so on a virtual clock the answer waits for advance().
    if (runsFor) co_await m_clock.sleep(runsFor(request));
    co_return *answer;
  }
  // A hanging program: only the time-out ends it.
  co_await m_clock.sleep(request.timeout.value_or(Milliseconds(365LL * 24 * 3600 * 1000)));
  ProcessResult result;
  result.outcome = ProcessResult::Outcome::TimedOut;
  result.errorText = timedOutText(request);
  co_return result;
}

}  // namespace tarvolo::testing
