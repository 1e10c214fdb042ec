#pragma once

#include <QSocketNotifier>
#include <functional>
#include <memory>
#include <vector>

namespace tarvolo {

// Read notifiers kept for reuse. A busy forwarder starts thousands of
// upstream exchanges a second, each on a socket of its own; making and
// destroying a notifier (an object, its connection) for each costs more
// than the socket. A notifier taken from the pool calls its callback while
// the socket has data; given back, it is switched off.
class NotifierPool {
 public:
  class Notifier {
   public:
    Notifier();
    Notifier(const Notifier&) = delete;
    Notifier& operator=(const Notifier&) = delete;

   private:
    friend class NotifierPool;
    QSocketNotifier m_notifier{QSocketNotifier::Read};
    std::function<void()> m_onReadable;
    quint64 m_use = 0;  // counts the takes
  };

  NotifierPool() = default;
  NotifierPool(const NotifierPool&) = delete;
  NotifierPool& operator=(const NotifierPool&) = delete;

  // A notifier watching `socket`, calling `onReadable` while it has data.
  Notifier* take(qintptr socket, std::function<void()> onReadable);
  // Switches it off (possibly from inside its own callback) and keeps it.
  void give(Notifier* notifier);

 private:
  static constexpr size_t kMaxIdle = 512;
  std::vector<std::unique_ptr<Notifier>> m_idle;
};

}  // namespace tarvolo
