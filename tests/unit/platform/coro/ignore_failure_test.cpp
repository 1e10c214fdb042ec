/*
 * Runs working and failing tasks and plain steps through the two ignoring helpers, then compares
 * the debug lines captured meanwhile.
 */
#include "platform/coro/ignore_failure.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "log_capture.h"
#include "platform/failure.h"
#include "task_runner.h"

namespace tarvolo::testing {
namespace {

QCoro::Task<int> failing() {
  // The co_return below is never reached, but it makes this a coroutine, so the exception surfaces
  // on awaiting and not at the call.
  throw Failure(QStringLiteral("denied"));
  co_return 0;
}
QCoro::Task<int> working() { co_return 1; }

TEST(IgnoreFailure, EachIgnoredFailureIsLoggedOnceWithWhatWasIgnored) {
  const DebugLines ignored("tarvolo.ignored");
  runTask(ignoreFailure(QStringLiteral("a step that works"), working()));
  runTask(ignoreFailure(QStringLiteral("a failing task"), failing()));
  // A failure while the task is being made is ignored as well.
  runTask(ignoreFailure(QStringLiteral("a task that cannot be made"),
                        []() -> QCoro::Task<int> { throw std::runtime_error("no such program"); }));
  ignoreFailureOf("a plain step", [] { throw 5; });
  ignoreFailureOf("a plain step that works", [] {});

  // Comparing the whole list also shows that the working steps log nothing. The thrown int carries
  // no message, hence "unknown error".
  EXPECT_EQ(ignored.lines(),
            QStringList({"a failing task failed, ignored: denied",
                         "a task that cannot be made failed, ignored: no such program",
                         "a plain step failed, ignored: unknown error"}));
}

}  // namespace
}  // namespace tarvolo::testing
