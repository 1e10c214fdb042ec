#pragma once

#include <QString>
#include <utility>

#include "platform/failure.h"

namespace tarvolo::testing {

// The text of the Failure that `action` throws, or "(no failure)" when it
// ends normally; any other exception passes through. For
// EXPECT_EQ(failureOf([&] { ... }), expected text).
template <typename Action>
QString failureOf(Action&& action) {
  try {
    std::forward<Action>(action)();
  } catch (const Failure& failure) {
    return failure.text();
  }
  return QStringLiteral("(no failure)");
}

}  // namespace tarvolo::testing
