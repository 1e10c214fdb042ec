#pragma once

#include <QCoroTask>
#include <functional>
#include <memory>

#include "state/home_page_state.h"
#include "store/local_store.h"
#include "tunnel/wg_bridge.h"

namespace tarvolo {

// The account's WireGuard key pair: one per account, made by the WireGuard
// tools through the tunnel facade and kept in the store (the private key
// protected). The private key never leaves the machine.
class AccountKeys {
 public:
  struct Dependencies {
    HomePageState& state;
    WgBridge& tunnel;
    StoreOpener openStore;
  };

  explicit AccountKeys(Dependencies dependencies) : m_deps(std::move(dependencies)) {}

  // The account the running sign-in is for: the mobile number, else the
  // trimmed text of the mobile field, else "default".
  QString currentAccountKey() const;
  // The stored pair of the signed-in account; a new pair when the account
  // changed or a key is missing. Throws Failure "کلید اتصال ساخته نشد." when
  // the tools give an empty key; failures of the tools pass through.
  QCoro::Task<KeyPair> keys();

 private:
  Dependencies m_deps;
};

}  // namespace tarvolo
