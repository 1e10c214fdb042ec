#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

namespace tarvolo {

// Reads a DNS message (RFC 1035 wire format) from front to back without
// ever looking outside it: a read that does not fit gives nothing and
// leaves the cursor where it was, so a missing field is never taken for a
// zero. The message must outlive the cursor.
class DnsCursor {
 public:
  // A name has at most this many labels; a length byte from this value up
  // starts a compression pointer.
  static constexpr int kMaxLabels = 128;
  static constexpr quint8 kPointer = 0xC0;

  explicit DnsCursor(const QByteArray& message, qsizetype position = 0)
      : m_message(message), m_position(position) {}

  std::optional<quint8> u8();
  // A 16-bit big-endian number.
  std::optional<quint16> u16();
  // The next `count` bytes.
  std::optional<QByteArrayView> bytes(qsizetype count);
  // Passes `count` bytes; false when fewer are left.
  bool skip(qsizetype count);
  // Passes a name: labels up to the empty one, or up to a compression
  // pointer (two bytes). False when the name runs off the message or has
  // more than 128 labels.
  bool skipName();
  // Reads a name, following compression pointers, in lower case with its
  // labels joined by "." ("" for the root). Each pointer must point before
  // the one that led to it, so a name cannot loop; nothing when the name
  // runs off the message, has more than 128 labels or is longer than 255
  // bytes. The cursor passes the name as it stands where it was.
  std::optional<QString> readName();

  qsizetype position() const { return m_position; }
  bool atEnd() const { return m_position >= m_message.size(); }

 private:
  bool fits(qsizetype count) const {
    return count >= 0 && m_position >= 0 && m_position <= m_message.size() &&
           count <= m_message.size() - m_position;
  }

  const QByteArray& m_message;
  qsizetype m_position;
};

}  // namespace tarvolo
