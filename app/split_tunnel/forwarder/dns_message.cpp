/*
 * Reads single fields out of raw DNS messages through a DnsCursor, where a failed read ends the
 * reader early with an empty, false or partial result. The message readers keep no state between
 * calls; headerCounts tells answersQuery and extractAddresses whether there is a question to start
 * from. TcpFrameReader does carry state: it gathers the pieces of a TCP stream until one message
 * is complete, and frame writes the same two-byte prefix for the other direction.
 */
#include "split_tunnel/forwarder/dns_message.h"

#include <QSet>
#include <algorithm>

#include "split_tunnel/forwarder/dns_cursor.h"

#ifdef Q_OS_WIN
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

namespace tarvolo::dns_message {
namespace {

constexpr qsizetype kHeaderSize = 12;
constexpr int kTypeA = 1;
constexpr int kTypeCname = 5;
// The most names a CNAME chain is followed through (resolvers give up
// sooner).
constexpr qsizetype kLongestChain = 16;
constexpr int kTypeAaaa = 28;
constexpr quint16 kTruncated = 0x0200;

// The caller checks that `data` holds 4 or 16 bytes, since inet_ntop reads that many without being
// told the size. Equal addresses get equal text, which extractAddresses relies on to drop repeats.
std::optional<IpAddress> addressOf(QByteArrayView data, int family) {
  char text[INET6_ADDRSTRLEN] = {};
  if (!inet_ntop(family == 4 ? AF_INET : AF_INET6, data.data(), text, sizeof text))
    return std::nullopt;
  return IpAddress{family, QString::fromLatin1(text)};
}

// Independent of the locale. answersQuery also runs it over label lengths, which are at most 63
// and so stay below 'A' (65) unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

// The header's counts of questions and answer records; nothing when the
// header is cut off.
struct Counts {
  int questions = 0;
  int answers = 0;
};
// Starts at byte 4, behind the ID and the flags. All four counts are read though two are returned,
// so a result also proves that the 12 header bytes are there.
std::optional<Counts> headerCounts(const QByteArray& message) {
  DnsCursor header(message, 4);
  const auto questions = header.u16();
  const auto answers = header.u16();
  const auto authorities = header.u16();
  const auto additionals = header.u16();
  if (!questions || !answers || !authorities || !additionals) return std::nullopt;
  return Counts{*questions, *answers};
}

}  // namespace

QString questionName(const QByteArray& message) {
  if (message.size() <= kHeaderSize) return QString();
  QString name;
  // Each label adds its bytes and at most one dot, in place of its length byte, so the name never
  // outgrows this.
  name.reserve(message.size() - kHeaderSize);
  DnsCursor cursor(message, kHeaderSize);
  for (int labels = 0; !cursor.atEnd() && labels < DnsCursor::kMaxLabels; ++labels) {
    const std::optional<quint8> length = cursor.u8();
    if (!length || *length == 0) break;
    // A pointer leads elsewhere in the message. It is not followed, and the labels read so far are
    // dropped rather than returned as a shorter, different name.
    if (*length >= DnsCursor::kPointer) return QString();
    const std::optional<QByteArrayView> label = cursor.bytes(*length);
    if (!label) return QString();
    if (labels > 0) name.append(QLatin1Char('.'));
    for (const char c : *label) {
      // ASCII in lower case; any other byte is the replacement character.
      const auto byte = static_cast<unsigned char>(c);
      name.append(byte > 127 ? QChar(0xFFFD) : QChar(lower(c)));
    }
  }
  return name;
}

bool answersQuery(const QByteArray& query, const QByteArray& answer) {
  if (query.size() <= kHeaderSize || answer.size() <= kHeaderSize) return false;
  DnsCursor asked(query);
  DnsCursor answered(answer);
  // Both messages are longer than the header here, so both reads have a value and two missing IDs
  // cannot pass as equal.
  if (asked.u16() != answered.u16()) return false;  // the ID
  const std::optional<quint8> flags = answered.u8();
  if (!flags || (*flags & 0x80) == 0) return false;  // not a response
  const std::optional<Counts> queryCounts = headerCounts(query);
  const std::optional<Counts> answerCounts = headerCounts(answer);
  if (!queryCounts || !answerCounts || queryCounts->questions < 1 || answerCounts->questions < 1)
    return false;
  // The question: the name as labels (never compressed in a question), then
  // type and class. Compared byte by byte, letters in either case.
  DnsCursor question(query, kHeaderSize);
  if (!question.skipName() || !question.skip(4)) return false;
  const qsizetype length = question.position() - kHeaderSize;
  const std::optional<QByteArrayView> mine = DnsCursor(query, kHeaderSize).bytes(length);
  const std::optional<QByteArrayView> theirs = DnsCursor(answer, kHeaderSize).bytes(length);
  if (!mine || !theirs) return false;
  for (qsizetype i = 0; i < length; ++i) {
    if (lower((*mine)[i]) != lower((*theirs)[i])) return false;
  }
  return true;
}

QList<IpAddress> extractAddresses(const QByteArray& message) {
  QList<IpAddress> addresses;
  const std::optional<Counts> counts = headerCounts(message);
  if (!counts || counts->questions < 1) return addresses;
  DnsCursor cursor(message, kHeaderSize);
  const std::optional<QString> asked = cursor.readName();
  if (!asked || !cursor.skip(4)) return addresses;  // type, class
  // Further questions are only stepped over to reach the answer section; their names never start a
  // chain.
  for (int i = 1; i < counts->questions; ++i) {
    if (!cursor.skipName() || !cursor.skip(4)) return addresses;
  }
  // The answer section's records, as far as they fit.
  struct Record {
    QString owner;
    quint16 type;
    QByteArrayView data;
    // Where the data starts in the whole message. A CNAME's target may point back to earlier
    // names, so it is read from the message and not from `data` alone.
    qsizetype dataAt;
  };
  QList<Record> records;
  // The count is only the header's claim; the end of the message stops the loop when it claims too
  // much.
  for (int i = 0; i < counts->answers && !cursor.atEnd(); ++i) {
    const std::optional<QString> owner = cursor.readName();
    if (!owner) break;
    const std::optional<quint16> type = cursor.u16();
    // Two bytes of class and four of TTL.
    const bool classAndTtl = cursor.skip(6);
    const std::optional<quint16> length = cursor.u16();
    if (!type || !classAndTtl || !length) break;
    const qsizetype dataAt = cursor.position();
    const std::optional<QByteArrayView> data = cursor.bytes(*length);
    if (!data) break;
    records.append({*owner, *type, *data, dataAt});
  }
  // The question's name and the names its CNAME records lead to, in any
  // order of the records, at most kLongestChain names.
  QSet<QString> chain{*asked};
  // Passes repeat until one adds no name, because a record may stand before the one that leads to
  // it. With a asked and the records b to c, then a to b, the first pass adds b and the second c.
  // Only new names count as growth, so a circle of CNAMEs ends too.
  for (bool grew = true; grew && chain.size() < kLongestChain;) {
    grew = false;
    for (const Record& record : records) {
      if (record.type != kTypeCname || !chain.contains(record.owner)) continue;
      DnsCursor target(message, record.dataAt);
      const std::optional<QString> name = target.readName();
      if (name && !chain.contains(*name) && chain.size() < kLongestChain) {
        chain.insert(*name);
        grew = true;
      }
    }
  }
  for (const Record& record : records) {
    if (!chain.contains(record.owner)) continue;
    std::optional<IpAddress> address;
    if (record.type == kTypeA && record.data.size() == 4) address = addressOf(record.data, 4);
    if (record.type == kTypeAaaa && record.data.size() == 16) address = addressOf(record.data, 6);
    if (!address) continue;
    bool known = false;
    for (const IpAddress& seen : addresses) known = known || seen.text == address->text;
    if (!known) addresses << *address;
  }
  return addresses;
}

bool isTruncated(const QByteArray& message) {
  DnsCursor cursor(message, 2);
  const std::optional<quint16> flags = cursor.u16();
  return flags && (*flags & kTruncated) != 0;
}

// With a length of 300 and 102 bytes kept, 200 are still wanted.
qsizetype TcpFrameReader::wanted() const {
  if (m_done || m_refused) return 0;
  if (m_length < 0) return 2 - m_buffer.size();
  return m_length + 2 - m_buffer.size();
}

std::optional<QByteArray> TcpFrameReader::add(QByteArrayView piece) {
  while (!piece.isEmpty() && wanted() > 0) {
    // Asked anew each turn, so the first turn stops after the length bytes and the next knows the
    // body's size. A piece of 0, 5 and seven more bytes is taken as 2, then 5; two are left.
    const qsizetype taken = std::min(piece.size(), wanted());
    m_buffer.append(piece.first(taken));
    piece = piece.sliced(taken);
    if (m_length < 0 && m_buffer.size() == 2) {
      m_length = DnsCursor(m_buffer).u16().value_or(0);
      if (m_length == 0) {
        m_refused = true;
        m_buffer.clear();
        return std::nullopt;
      }
    }
  }
  if (m_done || m_refused || m_length < 0 || m_buffer.size() < m_length + 2) return std::nullopt;
  m_done = true;
  QByteArray message = m_buffer.mid(2);
  m_buffer.clear();
  return message;
}

QByteArray frame(const QByteArray& message) {
  QByteArray framed;
  framed.reserve(message.size() + 2);
  // A message of 300 bytes gets the prefix 0x01 0x2C.
  framed.append(char((message.size() >> 8) & 0xFF));
  framed.append(char(message.size() & 0xFF));
  framed.append(message);
  return framed;
}

}  // namespace tarvolo::dns_message
