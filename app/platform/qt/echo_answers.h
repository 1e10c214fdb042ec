#pragma once

#include <QCoroSignal>
#include <QCoroTask>
#include <QObject>
#include <chrono>
#include <optional>

namespace tarvolo {

// Where a pinger tells its waiting requests of an answer: the request's
// key and its round trip in microseconds (negative: none came). Its own
// object, so that the awaited signal is a plain public one.
class EchoAnswers : public QObject {
  Q_OBJECT
 public:
  // The round trip told for `key` until `deadline` (other keys' answers
  // pass by); none when the deadline passes or the answer says none came.
  QCoro::Task<std::optional<std::chrono::microseconds>> answerFor(
      int key, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) co_return std::nullopt;
      const auto answer = co_await qCoro(this, &EchoAnswers::answered, left);
      if (!answer) co_return std::nullopt;
      const auto [answeredKey, microseconds] = *answer;
      if (answeredKey != key) continue;
      if (microseconds < 0) co_return std::nullopt;
      co_return std::chrono::microseconds{microseconds};
    }
  }

 signals:
  void answered(int key, qint64 microseconds);
};

}  // namespace tarvolo
