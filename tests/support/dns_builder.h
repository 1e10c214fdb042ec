/*
 * Assembles a DNS message by appending to one byte buffer, starting from a 12-byte header whose
 * four counts are zero. Questions and records raise their section's count in the header as they
 * are appended, while names, pointers and raw bytes leave the counts alone. Nothing is reordered,
 * so calls must follow the wire order of the sections.
 */
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace tarvolo::testing {

// Builds DNS messages for tests, byte by byte.
class DnsBuilder {
 public:
  explicit DnsBuilder(quint16 id = 0x1234, quint16 flags = 0x8180) {
    u16(id);
    u16(flags);
    for (int i = 0; i < 4; ++i) u16(0);
  }
  DnsBuilder& name(const QString& dotted) {
    for (const QString& label : dotted.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
      const QByteArray bytes = label.toLatin1();
      m_bytes.append(char(bytes.size()));
      m_bytes.append(bytes);
    }
    m_bytes.append('\0');
    return *this;
  }
  // The top two bits mark a pointer and the other 14 hold the offset: 300 (0x12C) becomes C1 2C.
  DnsBuilder& pointer(int offset) {
    m_bytes.append(char(0xC0 | (offset >> 8)));
    m_bytes.append(char(offset & 0xFF));
    return *this;
  }
  DnsBuilder& question(const QString& dotted, quint16 type = 1) {
    count(4);
    name(dotted);
    u16(type);
    u16(1);
    return *this;
  }
  // A name in wire form, uncompressed.
  static QByteArray wireName(const QString& dotted) {
    QByteArray bytes;
    for (const QString& label : dotted.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
      bytes.append(char(label.size()));
      bytes.append(label.toLatin1());
    }
    bytes.append('\0');
    return bytes;
  }
  // A record of the answer section; `owner` is written as a pointer to the question.
  DnsBuilder& record(quint16 type, const QByteArray& data, int section = 6) {
    // C0 0C points to offset 12, just past the header, so the question must be the first thing
    // appended.
    return ownedRecord(QByteArray("\xc0\x0c", 2), type, data, section);
  }
  // A record whose owner is `owner` in wire form.
  DnsBuilder& ownedRecord(const QByteArray& owner, quint16 type, const QByteArray& data,
                          int section = 6) {
    // `section` is the header offset of the count to raise: 6 for answers, 8 for authority, 10 for
    // additional.
    count(section);
    m_bytes.append(owner);
    u16(type);
    u16(1);
    // The two halves of the 32-bit TTL, 60 seconds.
    u16(0);
    u16(60);
    u16(quint16(data.size()));
    m_bytes.append(data);
    return *this;
  }
  DnsBuilder& a(int a, int b, int c, int d, int section = 6) {
    const char bytes[4] = {char(a), char(b), char(c), char(d)};
    return record(1, QByteArray(bytes, 4), section);
  }
  DnsBuilder& aaaa(const QByteArray& sixteen, int section = 6) {
    return record(28, sixteen, section);
  }
  DnsBuilder& raw(const QByteArray& bytes) {
    m_bytes.append(bytes);
    return *this;
  }
  DnsBuilder& u16(quint16 value) {
    m_bytes.append(char(value >> 8));
    m_bytes.append(char(value & 0xFF));
    return *this;
  }
  // Overwrites a count in place, so a test can make it disagree with the records present.
  DnsBuilder& setCount(int offset, quint16 value) {
    m_bytes[offset] = char(value >> 8);
    m_bytes[offset + 1] = char(value & 0xFF);
    return *this;
  }
  QByteArray bytes() const { return m_bytes; }

 private:
  void count(int offset) {
    // The casts keep a byte of 0x80 or more from being sign-extended where char is signed.
    const int value = ((static_cast<unsigned char>(m_bytes[offset]) << 8) |
                       static_cast<unsigned char>(m_bytes[offset + 1])) +
                      1;
    setCount(offset, quint16(value));
  }
  QByteArray m_bytes;
};

inline QByteArray v6(std::initializer_list<int> bytes) {
  QByteArray out;
  for (int b : bytes) out.append(char(b));
  return out;
}

}  // namespace tarvolo::testing
