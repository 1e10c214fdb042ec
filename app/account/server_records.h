#pragma once

#include <QString>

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
};

// A tunnel configuration the panel issued: the server it is for, the exit
// address the panel reports (carried along, empty when absent) and the
// WireGuard configuration with the private key filled in (a secret: never
// logged or shown).
struct WgCfg {
  QString serverId;
  QString serverName;
  QString exitIp;
  QString config;
};

}  // namespace tarvolo
