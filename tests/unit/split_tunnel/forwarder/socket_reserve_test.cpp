#include "split_tunnel/forwarder/socket_reserve.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>
#include <QUdpSocket>

#include "split_tunnel/forwarder/socket_address.h"

namespace tarvolo::testing {
namespace {

// Lets the event loop wait once, as it does between events.
void idleOnce() {
  QEventLoop loop;
  QTimer::singleShot(5, &loop, &QEventLoop::quit);
  loop.exec();
}

// True when the loopback port can be bound, i.e. no socket holds it.
bool portFree(quint16 port) {
  QUdpSocket probe;
  return probe.bind(QHostAddress::LocalHost, port);
}

TEST(SocketReserve, ReleasedSocketsCloseWhenTheLoopIsIdleAndAFreshOneWaits) {
  SocketReserve reserve;
  const qintptr socket = reserve.take(AF_INET);
  ASSERT_GE(socket, 0);
  const SocketAddress local = SocketAddress::of(QHostAddress::LocalHost, 0);
  ASSERT_EQ(::bind(socket, local.get(), local.length), 0);
  SocketAddress bound;
  bound.length = sizeof bound.storage;
  ASSERT_EQ(::getsockname(socket, bound.get(), &bound.length), 0);
  const quint16 port = ntohs(reinterpret_cast<const sockaddr_in*>(&bound.storage)->sin_port);

  reserve.release(socket);
  EXPECT_FALSE(portFree(port));  // the answer goes out first
  idleOnce();
  EXPECT_TRUE(portFree(port));

  const qintptr next = reserve.take(AF_INET);  // made while idle
  EXPECT_GE(next, 0);
  reserve.release(next);
}

}  // namespace
}  // namespace tarvolo::testing
