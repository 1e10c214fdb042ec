#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include "tunnel/tunnel_service.h"

namespace tarvolo {

// The platform's tunnel: what the tunnel facade forwards to.
class TunnelBackend {
 public:
  virtual ~TunnelBackend() = default;
  virtual QCoro::Task<void> start(QString config, QStringList bypassRules) = 0;
  virtual QCoro::Task<void> stop() = 0;
  virtual QCoro::Task<bool> isUp() = 0;
  virtual QCoro::Task<KeyPair> keypair() = 0;
  virtual QCoro::Task<bool> hasRecentHandshake() = 0;
  virtual QCoro::Task<void> disableBootAutostartIfInstalled(bool required) = 0;
};

}  // namespace tarvolo
