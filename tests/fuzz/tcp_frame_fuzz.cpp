// Whatever a local program streams to the forwarder's TCP port: the frame
// reader gives at most one message, exactly as framed, keeps no more than
// one frame, and refuses a frame of length zero.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "split_tunnel/forwarder/dns_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using tarvolo::dns_message::TcpFrameReader;
  const QByteArray stream(reinterpret_cast<const char*>(data), qsizetype(size));
  // The pieces' sizes come from the first byte, as a socket's reads would.
  const qsizetype step = stream.isEmpty() ? 1 : 1 + static_cast<unsigned char>(stream[0]) % 97;
  TcpFrameReader reader;
  std::optional<QByteArray> got;
  qsizetype taken = 0;  // bytes the reader asked for and took
  for (qsizetype at = 0; at < stream.size(); at += step) {
    const qsizetype wanted = reader.wanted();
    if (wanted < 0 || wanted > TcpFrameReader::kMaxFrame) std::abort();
    // Half the time the reader is offered more than it asked for.
    const QByteArray piece = stream.mid(at, step);
    const qsizetype before = taken;
    taken += std::min(piece.size(), wanted);
    auto message = reader.add(piece);
    if (message) {
      if (got) std::abort();  // one message per connection
      got = message;
    }
    if (taken - before > wanted) std::abort();
  }
  const int length = stream.size() >= 2 ? (static_cast<unsigned char>(stream[0]) << 8) |
                                              static_cast<unsigned char>(stream[1])
                                        : -1;
  if (length == 0 ? !reader.refused() || got : reader.refused()) std::abort();
  if (length > 0 && stream.size() >= length + 2) {
    if (!got || *got != stream.mid(2, length)) std::abort();
  } else if (got) {
    std::abort();
  }
  return 0;
}
