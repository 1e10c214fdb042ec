#pragma once

#include <QList>
#include <QString>

#include "platform/json_values.h"

// The records of servers and tunnel configurations that the screen state
// holds and the connection code makes: plain values, kept here so that both
// can use them.
namespace tarvolo {

// A server the user can pick: the panel's identifier as text ("s1", or
// "auto" for the automatic choice) and its display name.
struct ServerChoice {
  QString serverId;
  QString serverName;
  friend bool operator==(const ServerChoice&, const ServerChoice&) = default;

  // The automatic choice, shown first among the server tabs.
  static ServerChoice automatic() { return {QStringLiteral("auto"), QStringLiteral("Auto")}; }
  // A server object of the panel: "server_id" as text (not trimmed), the
  // name from "server_name", else "name", else "server_id", made a display
  // name by serverDisplayName. Any value is accepted; what is missing is empty.
  static ServerChoice fromJson(const json_values::Json& object);
};

// A tunnel configuration the panel issued: the server it is for, the exit
// address the panel reports (carried along, empty when absent) and the
// WireGuard configuration with the private key filled in (a secret: never
// logged or shown).
struct ServerTunnelConfig {
  QString serverId;
  QString serverName;
  QString exitIp;
  QString config;

  // A configuration object of the panel: the server as ServerChoice reads
  // it, "exit_ip" and "config" as text, each empty when missing.
  static ServerTunnelConfig fromJson(const json_values::Json& object);
};

// The servers of a list: objects with a "server_id", each once (the first
// kept), in order; anything else gives none.
QList<ServerChoice> serverListFromJson(const json_values::Json& value);
// The servers as the store keeps them: a JSON list of objects with
// "server_id" and "server_name".
QString serverListText(const QList<ServerChoice>& servers);
// A list kept by serverListText (read as serverListFromJson reads); text
// that is not a JSON list gives none.
QList<ServerChoice> serverListFromText(const QString& text);

// The name shown for a server: fixed names for "s1" to "s3" and "auto"
// (their identifier trimmed and lower-cased), else the trimmed name, else
// "Server" for an identifier without a name, else nothing.
QString serverDisplayName(const QString& serverId, const QString& name);

}  // namespace tarvolo
