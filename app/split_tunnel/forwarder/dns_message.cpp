#include "split_tunnel/forwarder/dns_message.h"

#ifdef Q_OS_WIN
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

namespace tarvolo::dns_message {
namespace {

constexpr qsizetype kHeaderSize = 12;
constexpr int kMaxLabels = 128;
constexpr int kTypeA = 1;
constexpr int kTypeAaaa = 28;

int byteAt(const QByteArray& message, qsizetype position) {
  return static_cast<unsigned char>(message[position]);
}

std::optional<IpAddress> addressOf(const char* data, int family) {
  char text[INET6_ADDRSTRLEN] = {};
  if (!inet_ntop(family == 4 ? AF_INET : AF_INET6, data, text, sizeof text)) return std::nullopt;
  return IpAddress{family, QString::fromLatin1(text)};
}

}  // namespace

int u16(const QByteArray& message, qsizetype position) {
  if (position < 0 || position + 1 >= message.size()) return 0;
  return (byteAt(message, position) << 8) | byteAt(message, position + 1);
}

QString questionName(const QByteArray& message) {
  if (message.size() <= kHeaderSize) return QString();
  QString name;
  name.reserve(message.size() - kHeaderSize);
  qsizetype position = kHeaderSize;
  for (int labels = 0; position < message.size() && labels < kMaxLabels; ++labels) {
    const int length = byteAt(message, position);
    if (length == 0) break;
    if (length >= 192) return QString();
    if (position + 1 + length > message.size()) return QString();
    if (labels > 0) name.append(QLatin1Char('.'));
    for (qsizetype i = position + 1; i <= position + length; ++i) {
      const int c = byteAt(message, i);
      // ASCII in lower case; any other byte is the replacement character.
      name.append(c > 127 ? QChar(0xFFFD) : QChar(c >= 'A' && c <= 'Z' ? c + 32 : c));
    }
    position += 1 + length;
  }
  return name;
}

bool answersQuery(const QByteArray& query, const QByteArray& answer) {
  if (query.size() <= kHeaderSize || answer.size() <= kHeaderSize) return false;
  if (query[0] != answer[0] || query[1] != answer[1]) return false;
  if ((byteAt(answer, 2) & 0x80) == 0) return false;  // not a response
  if (u16(query, 4) < 1 || u16(answer, 4) < 1) return false;
  // The question: the name as labels (never compressed in a question), then
  // type and class. Compared byte by byte, letters in either case.
  const qsizetype end = skipName(query, kHeaderSize) + 4;
  if (end > query.size() || end > answer.size()) return false;
  for (qsizetype i = kHeaderSize; i < end; ++i) {
    int a = byteAt(query, i);
    int b = byteAt(answer, i);
    if (a >= 'A' && a <= 'Z') a += 32;
    if (b >= 'A' && b <= 'Z') b += 32;
    if (a != b) return false;
  }
  return true;
}

qsizetype skipName(const QByteArray& message, qsizetype position) {
  for (int labels = 0; position < message.size() && labels <= kMaxLabels; ++labels) {
    const int length = byteAt(message, position);
    if (length >= 192) return position + 2;
    if (length == 0) return position + 1;
    position += 1 + length;
  }
  return message.size();
}

QList<IpAddress> extractAddresses(const QByteArray& message) {
  QList<IpAddress> addresses;
  if (message.size() < kHeaderSize) return addresses;
  const int questions = u16(message, 4);
  const int records = u16(message, 6) + u16(message, 8) + u16(message, 10);
  qsizetype position = kHeaderSize;
  for (int i = 0; i < questions; ++i) {
    position = skipName(message, position) + 4;
    if (position > message.size()) return addresses;
  }
  for (int i = 0; i < records && position < message.size(); ++i) {
    position = skipName(message, position);
    if (message.size() - position < 10) break;
    const int type = u16(message, position);
    const int length = u16(message, position + 8);
    const qsizetype data = position + 10;
    position = data + length;
    if (position > message.size()) break;
    std::optional<IpAddress> address;
    if (type == kTypeA && length == 4) address = addressOf(message.constData() + data, 4);
    if (type == kTypeAaaa && length == 16) address = addressOf(message.constData() + data, 6);
    if (!address) continue;
    bool known = false;
    for (const IpAddress& seen : addresses) known = known || seen.text == address->text;
    if (!known) addresses << *address;
  }
  return addresses;
}

bool isTruncated(const QByteArray& message) {
  return message.size() >= 4 && (u16(message, 2) & 0x0200) != 0;
}

std::optional<QByteArray> TcpFrameReader::add(const QByteArray& piece) {
  if (m_done) return std::nullopt;
  m_buffer += piece;
  if (m_buffer.size() < 2) return std::nullopt;
  const int length = u16(m_buffer, 0);
  if (length == 0 || m_buffer.size() < length + 2) return std::nullopt;
  m_done = true;
  QByteArray message = m_buffer.mid(2, length);
  m_buffer.clear();
  return message;
}

QByteArray frame(const QByteArray& message) {
  QByteArray framed;
  framed.reserve(message.size() + 2);
  framed.append(char((message.size() >> 8) & 0xFF));
  framed.append(char(message.size() & 0xFF));
  framed.append(message);
  return framed;
}

}  // namespace tarvolo::dns_message
