#include "platform/windows/icmp_echo.h"

#include <cstdint>
#include <cstring>

namespace tarvolo::win32 {
namespace {

constexpr size_t kPayloadSize = 32;
// ICMPV6_ECHO_REPLY as the Windows SDK lays it out (MinGW's headers lack
// it): the address (IPV6_ADDRESS_EX, 26 bytes packed), then Status and
// RoundTripTime, 4 bytes each at their natural alignment.
constexpr size_t kV6AddressOffset = 6;  // in IPV6_ADDRESS_EX: port, flow, then the address
constexpr size_t kV6StatusOffset = 28;
constexpr size_t kV6RoundTripOffset = 32;
constexpr size_t kV6ReplySize = 36;
// Room for one reply with its payload, an ICMP error's data and the
// IO_STATUS_BLOCK the system puts at the end (as the documentation asks).
constexpr size_t kReplySize =
    kV6ReplySize + sizeof(ICMP_ECHO_REPLY) + kPayloadSize + 8 + 64 + 2 * sizeof(void*);

unsigned long valueAt(const void* buffer, size_t offset) {
  std::uint32_t value = 0;
  std::memcpy(&value, static_cast<const unsigned char*>(buffer) + offset, sizeof value);
  return value;
}

}  // namespace

std::optional<unsigned long> echoRoundTrip(const void* replies, unsigned long size, bool ipv6,
                                           const unsigned char* from) {
  if (!replies) return std::nullopt;
  if (ipv6) {
    if (size < kV6ReplySize || valueAt(replies, kV6StatusOffset) != IP_SUCCESS) return std::nullopt;
    if (from &&
        std::memcmp(static_cast<const unsigned char*>(replies) + kV6AddressOffset, from, 16) != 0)
      return std::nullopt;
    return valueAt(replies, kV6RoundTripOffset);
  }
  if (size < sizeof(ICMP_ECHO_REPLY)) return std::nullopt;
  ICMP_ECHO_REPLY reply;
  std::memcpy(&reply, replies, sizeof reply);
  if (reply.Status != IP_SUCCESS) return std::nullopt;
  if (from && std::memcmp(&reply.Address, from, 4) != 0) return std::nullopt;
  return reply.RoundTripTime;
}

IcmpEchoRequest::IcmpEchoRequest()
    : m_event(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      m_payload(kPayloadSize),
      m_reply(kReplySize) {
  for (size_t i = 0; i < m_payload.size(); ++i)
    m_payload[i] = static_cast<unsigned char>('a' + i % 23);
}

IcmpEchoRequest::~IcmpEchoRequest() {
  if (m_pending && m_event) ::WaitForSingleObject(m_event, m_timeoutMs + 1000);
  if (m_icmp != INVALID_HANDLE_VALUE) ::IcmpCloseHandle(m_icmp);
  if (m_event) ::CloseHandle(m_event);
}

bool IcmpEchoRequest::start(const std::string& address, unsigned long timeoutMs) {
  if (!m_event) return false;
  if (m_pending && ::WaitForSingleObject(m_event, 0) != WAIT_OBJECT_0) return false;  // still out
  m_pending = false;
  in_addr v4{};
  sockaddr_in6 v6{};
  if (::inet_pton(AF_INET, address.c_str(), &v4) == 1) {
    m_ipv6 = false;
    std::memcpy(m_target, &v4, 4);
  } else if (::inet_pton(AF_INET6, address.c_str(), &v6.sin6_addr) == 1) {
    m_ipv6 = true;
    v6.sin6_family = AF_INET6;
    std::memcpy(m_target, &v6.sin6_addr, 16);
  } else {
    return false;
  }
  if (m_icmp == INVALID_HANDLE_VALUE || m_ipv6 != m_icmpIpv6) {
    if (m_icmp != INVALID_HANDLE_VALUE) ::IcmpCloseHandle(m_icmp);
    m_icmp = m_ipv6 ? ::Icmp6CreateFile() : ::IcmpCreateFile();
    m_icmpIpv6 = m_ipv6;
    if (m_icmp == INVALID_HANDLE_VALUE) return false;
  }

  ::ResetEvent(m_event);
  std::fill(m_reply.begin(), m_reply.end(), 0);
  m_timeoutMs = timeoutMs;
  DWORD answered = 0;
  if (m_ipv6) {
    sockaddr_in6 source{};
    source.sin6_family = AF_INET6;
    answered = ::Icmp6SendEcho2(m_icmp, m_event, nullptr, nullptr, &source, &v6, m_payload.data(),
                                static_cast<WORD>(m_payload.size()), nullptr, m_reply.data(),
                                static_cast<DWORD>(m_reply.size()), timeoutMs);
  } else {
    answered = ::IcmpSendEcho2(m_icmp, m_event, nullptr, nullptr, v4.s_addr, m_payload.data(),
                               static_cast<WORD>(m_payload.size()), nullptr, m_reply.data(),
                               static_cast<DWORD>(m_reply.size()), timeoutMs);
  }
  // With an event the call returns at once: ERROR_IO_PENDING while the
  // answer is awaited. A system that answered at once has set the event.
  if (answered == 0 && ::GetLastError() != ERROR_IO_PENDING) return false;
  m_pending = true;
  return true;
}

std::optional<unsigned long> IcmpEchoRequest::roundTripMs() const {
  if (!m_pending || ::WaitForSingleObject(m_event, 0) != WAIT_OBJECT_0) return std::nullopt;
  const auto parse = m_ipv6 ? ::Icmp6ParseReplies : ::IcmpParseReplies;
  if (parse(const_cast<unsigned char*>(m_reply.data()), static_cast<DWORD>(m_reply.size())) == 0)
    return std::nullopt;
  // Only the address asked may answer.
  return echoRoundTrip(m_reply.data(), static_cast<unsigned long>(m_reply.size()), m_ipv6,
                       m_target);
}

}  // namespace tarvolo::win32
