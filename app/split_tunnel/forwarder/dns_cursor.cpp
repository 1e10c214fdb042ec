#include "split_tunnel/forwarder/dns_cursor.h"

namespace tarvolo {

std::optional<quint8> DnsCursor::u8() {
  if (!fits(1)) return std::nullopt;
  return static_cast<quint8>(m_message[m_position++]);
}

std::optional<quint16> DnsCursor::u16() {
  if (!fits(2)) return std::nullopt;
  const auto high = static_cast<quint8>(m_message[m_position]);
  const auto low = static_cast<quint8>(m_message[m_position + 1]);
  m_position += 2;
  return quint16((high << 8) | low);
}

std::optional<QByteArrayView> DnsCursor::bytes(qsizetype count) {
  if (!fits(count)) return std::nullopt;
  const QByteArrayView view(m_message.constData() + m_position, count);
  m_position += count;
  return view;
}

bool DnsCursor::skip(qsizetype count) { return bytes(count).has_value(); }

bool DnsCursor::skipName() {
  const qsizetype start = m_position;
  for (int labels = 0; labels <= kMaxLabels; ++labels) {
    const std::optional<quint8> length = u8();
    if (!length) break;
    if (*length >= kPointer) {
      if (skip(1)) return true;
      break;
    }
    if (*length == 0) return true;
    if (!skip(*length)) break;
  }
  m_position = start;
  return false;
}

}  // namespace tarvolo
