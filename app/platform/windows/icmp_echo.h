#pragma once
// ICMP echo through the IP Helper API (IcmpSendEcho2 and Icmp6SendEcho2),
// one request at a time per object, answered through an event the caller
// waits on. Plain Win32, no Qt.
// The sockets' headers come before the IP Helper's, which need them, and
// the IP Helper's before the echo functions' (kept apart by comments, as
// the formatter sorts a block).
#include <winsock2.h>
#include <ws2tcpip.h>
//
#include <iphlpapi.h>
//
#include <icmpapi.h>

#include <optional>
#include <string>
#include <vector>

namespace tarvolo::win32 {

// The round trip, in milliseconds, of the first reply in `replies` as the
// echo functions fill the buffer (ICMP_ECHO_REPLY for IPv4,
// ICMPV6_ECHO_REPLY for IPv6); none when it is no successful reply, the
// buffer is too short for one, or the reply came from another address than
// `from` (4 or 16 bytes in network order, when given).
std::optional<unsigned long> echoRoundTrip(const void* replies, unsigned long size, bool ipv6,
                                           const unsigned char* from = nullptr);

// One echo request. start() sends it without waiting; the event is set
// once its answer or its time-out is in, and roundTripMs() then tells.
class IcmpEchoRequest {
 public:
  IcmpEchoRequest();
  // Waits for a request under way to end (at most its time-out) before
  // its buffers go.
  ~IcmpEchoRequest();
  IcmpEchoRequest(const IcmpEchoRequest&) = delete;
  IcmpEchoRequest& operator=(const IcmpEchoRequest&) = delete;

  // Sends an echo to `address` (IPv4 or IPv6 text) that waits at most
  // `timeoutMs` for its answer. False when it was not sent (no address,
  // no event, the system refused, or this object's earlier request is
  // still out); then the event is not set by it.
  bool start(const std::string& address, unsigned long timeoutMs);
  // Set once the request has ended; null when none could be made.
  HANDLE doneEvent() const { return m_event; }
  // After the event: the round trip, or none when no answer came.
  std::optional<unsigned long> roundTripMs() const;

 private:
  HANDLE m_icmp = INVALID_HANDLE_VALUE;
  HANDLE m_event = nullptr;
  bool m_ipv6 = false;
  bool m_icmpIpv6 = false;          // the family m_icmp was opened for
  unsigned char m_target[16] = {};  // the address asked, network order (4 bytes for IPv4)
  bool m_pending = false;
  unsigned long m_timeoutMs = 0;
  std::vector<unsigned char> m_payload;
  std::vector<unsigned char> m_reply;
};

}  // namespace tarvolo::win32
