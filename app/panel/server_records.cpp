#include "panel/server_records.h"

#include <algorithm>

namespace tarvolo {
namespace {

using json_values::Json;

// The text form of the first of `names` that is present and not null.
QString firstText(const Json& object, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    // Tests whether a text was found, not whether it has characters: an empty one still ends the
    // search.
    if (auto text = json_values::text(object, name)) return *text;
  }
  return {};
}

}  // namespace

QString serverDisplayName(const QString& serverId, const QString& name) {
  // A known identifier wins over the name: " S2 " named "Fast" gives "Server 2".
  const QString id = serverId.trimmed().toLower();
  if (id == QLatin1String("s1")) return QStringLiteral("Server 1");
  if (id == QLatin1String("s2")) return QStringLiteral("Server 2");
  if (id == QLatin1String("s3")) return QStringLiteral("Server 3");
  if (id == QLatin1String("auto")) return QStringLiteral("Auto");
  const QString trimmed = name.trimmed();
  if (!trimmed.isEmpty()) return trimmed;
  if (!serverId.isEmpty()) return QStringLiteral("Server");
  return {};
}

ServerChoice ServerChoice::fromJson(const Json& object) {
  const QString id = firstText(object, {"server_id"});
  // Because "server_id" comes last, an object with only the identifier "s7" is named "s7", not
  // "Server".
  const QString raw = firstText(object, {"server_name", "name", "server_id"});
  return {id, serverDisplayName(id, raw)};
}

ServerTunnelConfig ServerTunnelConfig::fromJson(const Json& object) {
  const ServerChoice server = ServerChoice::fromJson(object);
  return {server.serverId, server.serverName, firstText(object, {"exit_ip"}),
          firstText(object, {"config"})};
}

QList<ServerChoice> serverListFromJson(const Json& value) {
  QList<ServerChoice> servers;
  if (!value.is_array()) return servers;
  for (const Json& entry : value) {
    if (!entry.is_object()) continue;
    const ServerChoice server = ServerChoice::fromJson(entry);
    if (server.serverId.isEmpty()) continue;
    const bool known = std::any_of(servers.begin(), servers.end(), [&](const ServerChoice& other) {
      return other.serverId == server.serverId;
    });
    if (!known) servers << server;
  }
  return servers;
}

QString serverListText(const QList<ServerChoice>& servers) {
  Json list = Json::array();
  for (const ServerChoice& server : servers) {
    Json entry = Json::object();
    entry["server_id"] = server.serverId.toStdString();
    entry["server_name"] = server.serverName.toStdString();
    list.push_back(std::move(entry));
  }
  return QString::fromStdString(list.dump());
}

QList<ServerChoice> serverListFromText(const QString& text) {
  const Json decoded = Json::parse(text.toStdString(), nullptr, false);
  if (decoded.is_discarded() || !decoded.is_array()) return {};
  return serverListFromJson(decoded);
}

}  // namespace tarvolo
