#pragma once

#include <QString>

namespace tarvolo {

// A server the panel offers: its identifier and display name.
struct ServerChoice {
  QString id;
  QString name;
  friend bool operator==(const ServerChoice&, const ServerChoice&) = default;
};

}  // namespace tarvolo
