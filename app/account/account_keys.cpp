/*
 * Hands out the WireGuard key pair of the current account. The store records which account the
 * pair belongs to: a change of account drops the pair, and a missing half makes the tunnel bridge
 * produce a new pair, which is stored before it is returned.
 */
#include "account/account_keys.h"

#include "platform/failure.h"
#include "platform/step_note.h"
#include "store/store_keys.h"

namespace tarvolo {
namespace {

namespace keys = store_keys;

}  // namespace

QString AccountKeys::currentAccountKey() const {
  const HomePageState& state = m_deps.state;
  if (!state.signIn().mobile.isEmpty()) return state.signIn().mobile;
  const QString typed = state.mobileInput->text().trimmed();
  return typed.isEmpty() ? QStringLiteral("default") : typed;
}

QCoro::Task<KeyPair> AccountKeys::keys() {
  std::shared_ptr<LocalStore> store = co_await m_deps.openStore();

  QString account = store->getString(keys::kCurrentAccountKey).value_or(QString());
  if (account.isEmpty()) account = currentAccountKey();
  const QString owner = store->getString(keys::kWgAccountKey).value_or(QString());
  // Keys without a recorded owner count as another account's and are dropped too.
  if (owner.isEmpty() || owner != account) {
    co_await store->setString(keys::kWgAccountKey, account);
    co_await store->remove(keys::kWgPrivateKey);
    co_await store->remove(keys::kWgPublicKey);
  }

  KeyPair pair{store->getString(keys::kWgPrivateKey).value_or(QString()),
               store->getString(keys::kWgPublicKey).value_or(QString())};
  // The halves only work together, so one missing key replaces both.
  if (pair.privateKey.isEmpty() || pair.publicKey.isEmpty()) {
    const StepNote note("key-pair");
    pair = co_await m_deps.tunnel.keypair();
    if (pair.privateKey.isEmpty() || pair.publicKey.isEmpty()) {
      throw Failure(QStringLiteral("کلید اتصال ساخته نشد."));
    }
    // Reached only with two non-empty keys, so an empty result is never stored.
    co_await store->setString(keys::kWgPrivateKey, pair.privateKey);
    co_await store->setString(keys::kWgPublicKey, pair.publicKey);
  }
  co_return pair;
}

}  // namespace tarvolo
