/*
 * Reads fields in order, checking that each fits before touching the message. The simple reads
 * advance only on success, and the name reads return to their start on failure. readName lets
 * skipName find where the name ends in place, then follows its labels and pointers with temporary
 * cursors.
 */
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
  // The bytes 0x01 0x2C give 300.
  return quint16((high << 8) | low);
}

std::optional<QByteArrayView> DnsCursor::bytes(qsizetype count) {
  if (!fits(count)) return std::nullopt;
  const QByteArrayView view(m_message.constData() + m_position, count);
  m_position += count;
  return view;
}

bool DnsCursor::skip(qsizetype count) { return bytes(count).has_value(); }

std::optional<QString> DnsCursor::readName() {
  constexpr int kLongestName = 255;
  const qsizetype start = m_position;
  if (!skipName()) return std::nullopt;
  const qsizetype after = m_position;
  QString name;
  int bytes = 0;
  qsizetype at = start;
  qsizetype limit = start;  // a pointer must point before this
  // Pointers and the closing zero byte use up turns too, so the work is bounded at 129 turns.
  for (int labels = 0; labels <= kMaxLabels; ++labels) {
    DnsCursor here(m_message, at);
    const std::optional<quint8> length = here.u8();
    if (!length) break;
    if (*length >= kPointer) {
      const std::optional<quint8> low = here.u8();
      // The low six bits and the next byte form an offset from the start of the message: 0xC0 0x0C
      // leads to 12.
      const qsizetype target = (qsizetype(*length & 0x3F) << 8) | (low ? *low : 0);
      if (!low || target >= limit) break;
      limit = at = target;
      continue;
    }
    if (*length == 0) {
      m_position = after;
      return name;
    }
    const std::optional<QByteArrayView> label = here.bytes(*length);
    // A label counts with its length byte, so "www" adds 4.
    bytes += *length + 1;
    if (!label || bytes > kLongestName) break;
    if (!name.isEmpty()) name.append(QLatin1Char('.'));
    for (const char c : *label) {
      const auto byte = static_cast<unsigned char>(c);
      // Only A to Z are lowered, independent of locale, and a byte above 127 becomes the
      // replacement character.
      name.append(byte > 127               ? QChar(0xFFFD)
                  : (c >= 'A' && c <= 'Z') ? QChar(char(c + 32))
                                           : QChar(c));
    }
    at = here.position();
  }
  m_position = start;
  return std::nullopt;
}

bool DnsCursor::skipName() {
  const qsizetype start = m_position;
  for (int labels = 0; labels <= kMaxLabels; ++labels) {
    const std::optional<quint8> length = u8();
    if (!length) break;
    if (*length >= kPointer) {
      // A pointer ends the name here; where it leads is checked only by readName.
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
