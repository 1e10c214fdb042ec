#include "split_tunnel/ip_address.h"

#ifdef Q_OS_WIN
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

namespace tarvolo {

std::optional<IpAddress> parseIpAddress(const QString& text) {
  if (text.isEmpty() || text.size() > 64) return std::nullopt;
  const QByteArray ascii = text.toLatin1();
  if (QString::fromLatin1(ascii) != text) return std::nullopt;  // not ASCII
  unsigned char buffer[16];
  if (inet_pton(AF_INET, ascii.constData(), buffer) == 1) return IpAddress{4, text};
  if (inet_pton(AF_INET6, ascii.constData(), buffer) == 1) return IpAddress{6, text};
  return std::nullopt;
}

QString hostPrefix(const IpAddress& address) {
  return address.text + (address.family == 4 ? QStringLiteral("/32") : QStringLiteral("/128"));
}

}  // namespace tarvolo
