#pragma once

#include <QMetaObject>
#include <QObject>
#include <coroutine>
#include <memory>

namespace tarvolo {

// Resumes the awaiting coroutine at the next emission of one signal of one
// object. Used instead of QCoro's signal awaiter where that binds a
// reference to a private signal tag (undefined behaviour). Copyable, as
// QCoro's awaitable check wants; always co_await a named instance.
template <typename Object, typename Signal>
class NextEmission {
 public:
  NextEmission(Object* sender, Signal signal)
      : m_sender(sender),
        m_signal(signal),
        m_connection(std::make_shared<QMetaObject::Connection>()) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> waiting) {
    auto connection = m_connection;
    *connection = QObject::connect(m_sender, m_signal, m_sender, [connection, waiting] {
      QObject::disconnect(*connection);
      waiting.resume();
    });
  }
  void await_resume() const noexcept {}

 private:
  Object* m_sender;
  Signal m_signal;
  std::shared_ptr<QMetaObject::Connection> m_connection;
};

}  // namespace tarvolo
