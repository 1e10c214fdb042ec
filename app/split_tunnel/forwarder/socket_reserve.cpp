/*
 * Moves the opening and closing of sockets to the moment before the event loop blocks, with one
 * ready socket per family; without an event dispatcher in the thread, both happen at once in
 * `take` and `release`.
 */
#include "split_tunnel/forwarder/socket_reserve.h"

#include <QAbstractEventDispatcher>
#include <utility>

#include "split_tunnel/forwarder/socket_address.h"

namespace tarvolo {

SocketReserve::SocketReserve() {
  if (auto* dispatcher = QAbstractEventDispatcher::instance()) {
    m_idle = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher,
                              [this] { idle(); });
  }
}

SocketReserve::~SocketReserve() {
  QObject::disconnect(m_idle);
  for (qintptr socket : m_closing) closeSocket(socket);
  for (qintptr socket : m_ready) {
    if (socket >= 0) closeSocket(socket);
  }
}

int SocketReserve::slot(int family) { return family == AF_INET6 ? 1 : 0; }

qintptr SocketReserve::take(int family) {
  const int i = slot(family);
  // From now on `idle` keeps a socket ready for this family; a family never asked for costs none.
  m_wanted[i] = true;
  const qintptr ready = std::exchange(m_ready[i], qintptr(-1));
  return ready >= 0 ? ready : openUdpSocket(family);
}

void SocketReserve::release(qintptr socket) {
  // Without the idle signal nothing would empty the list, and its limit bounds the sockets held
  // open.
  if (!m_idle || m_closing.size() >= kMaxClosing) {
    closeSocket(socket);
    return;
  }
  m_closing.push_back(socket);
}

void SocketReserve::idle() {
  for (qintptr socket : m_closing) closeSocket(socket);
  m_closing.clear();
  for (int family : {AF_INET, AF_INET6}) {
    const int i = slot(family);
    // A failed open leaves -1 here and is tried again at the next idle moment.
    if (m_wanted[i] && m_ready[i] < 0) m_ready[i] = openUdpSocket(family);
  }
}

}  // namespace tarvolo
