#pragma once

#include <QString>

namespace tarvolo {

// A WireGuard key pair, each key in base64.
struct KeyPair {
  QString privateKey;
  QString publicKey;
};

}  // namespace tarvolo
