#pragma once

#include <QMetaObject>
#include <QtGlobal>
#include <vector>

namespace tarvolo {

// Upstream exchange sockets made and closed while the event loop is idle.
// Every exchange still gets a socket of its own, but a fresh one is ready
// before a query arrives and a finished one is closed after its answer went
// out, so neither system call delays an answer. The ready socket is not
// bound (the system picks its port when it first sends), so nothing can be
// queued on it in advance.
class SocketReserve {
 public:
  SocketReserve();
  ~SocketReserve();
  SocketReserve(const SocketReserve&) = delete;
  SocketReserve& operator=(const SocketReserve&) = delete;

  // A new non-blocking UDP socket of the family (AF_INET or AF_INET6); -1
  // when none can be made.
  qintptr take(int family);
  // Closes the socket when the event loop is next idle.
  void release(qintptr socket);

 private:
  void idle();
  static int slot(int family);

  static constexpr size_t kMaxClosing = 256;
  std::vector<qintptr> m_closing;
  qintptr m_ready[2] = {-1, -1};  // IPv4, IPv6
  bool m_wanted[2] = {false, false};
  QMetaObject::Connection m_idle;
};

}  // namespace tarvolo
