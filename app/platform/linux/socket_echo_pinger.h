#pragma once

#include <QHash>
#include <QHostAddress>
#include <QSocketNotifier>
#include <chrono>
#include <memory>

#include "platform/echo_pinger.h"
#include "platform/qt/echo_answers.h"

namespace tarvolo {

// ICMP echo on Linux, for the test bed: an unprivileged ICMP datagram
// socket where the system allows one (net.ipv4.ping_group_range), else a
// raw socket (root). One socket per family, opened at the first request
// and kept; the round trip is measured on the monotonic clock from the
// send to the reading of the answer.
class SocketEchoPinger : public EchoPinger {
 public:
  SocketEchoPinger();
  ~SocketEchoPinger() override;
  SocketEchoPinger(const SocketEchoPinger&) = delete;
  SocketEchoPinger& operator=(const SocketEchoPinger&) = delete;

  QCoro::Task<std::optional<std::chrono::microseconds>> echo(QString address,
                                                             Milliseconds timeout) override;

 private:
  struct Socket {
    int fd = -1;
    bool raw = false;
    std::unique_ptr<QSocketNotifier> notifier;
  };
  // The family's socket, opened if need be; null when none can be had.
  Socket* socketFor(bool ipv6);
  void readAnswers(bool ipv6);
  static int key(bool ipv6, quint16 sequence) { return (ipv6 ? 0x10000 : 0) | sequence; }

  Socket m_sockets[2];
  quint16 m_identifier;
  quint16 m_nextSequence = 1;
  struct Sent {
    std::chrono::steady_clock::time_point at;
    QHostAddress to;  // only it may answer
  };
  QHash<int, Sent> m_sent;
  EchoAnswers m_answers;
};

}  // namespace tarvolo
