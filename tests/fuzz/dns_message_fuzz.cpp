// DNS messages of any content: the readers never look outside the message
// (AddressSanitizer watches), never loop without end (libFuzzer's time-out),
// and the TCP framing gives back exactly what was framed, in any pieces.
#include <cstdint>
#include <cstdlib>

#include "split_tunnel/domain_matcher.h"
#include "split_tunnel/forwarder/dns_cursor.h"
#include "split_tunnel/forwarder/dns_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarvolo;
  // Copied into a buffer of exactly this size, so a read past it is caught.
  const QByteArray message(reinterpret_cast<const char*>(data), qsizetype(size));
  const QString name = dns_message::questionName(message);
  static const DomainMatcher matcher(
      BypassRuleSet::parse({QStringLiteral(".ir"), QStringLiteral("*.example.com")}));
  (void)matcher.matches(name);
  for (const auto& address : dns_message::extractAddresses(message)) {
    if (address.family != 4 && address.family != 6) std::abort();
  }
  for (qsizetype position = 0; position <= message.size() + 2; position += 7) {
    // A name is passed inside the message, or the cursor stays where it was.
    DnsCursor cursor(message, position);
    const bool passed = cursor.skipName();
    if (passed ? cursor.position() <= position || cursor.position() > message.size()
               : cursor.position() != position)
      std::abort();
    const qsizetype before = cursor.position();
    const bool read = cursor.u16().has_value() && cursor.bytes(position % 5).has_value();
    if (read ? cursor.position() > message.size() : cursor.position() - before > 2) std::abort();
  }
  (void)dns_message::isTruncated(message);
  // A message answers itself only when it is a response with a question.
  (void)dns_message::answersQuery(message, message);
  (void)dns_message::answersQuery(message.left(message.size() / 2), message);

  // Framing: the message sent in pieces of the first byte's size; the empty
  // message makes a frame of length zero, which is refused.
  if (message.size() < 65536) {
    const QByteArray framed = dns_message::frame(message);
    const qsizetype step = message.isEmpty() ? 1 : 1 + static_cast<unsigned char>(message[0]) % 7;
    dns_message::TcpFrameReader reader;
    std::optional<QByteArray> got;
    for (qsizetype at = 0; at < framed.size(); at += step) {
      auto piece = reader.add(framed.mid(at, step));
      if (piece) {
        if (got) std::abort();  // only one message per connection
        got = piece;
      }
    }
    if (message.isEmpty() ? got || !reader.refused() : !got || *got != message) std::abort();
  }
  return 0;
}
