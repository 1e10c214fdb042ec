#pragma once

#include <QTemporaryDir>
#include <memory>

#include "platform/linux/sodium_secret_protector.h"
#include "store/local_store.h"

namespace tarvolo::testing {

// The protector of a test's secrets: its key file sits in the test's folder,
// so every protector made for the same folder reads what another wrote.
inline std::shared_ptr<SecretProtector> testProtector(const QTemporaryDir& dir) {
  return std::make_shared<SodiumSecretProtector>(dir.filePath(QStringLiteral("secret.key")));
}

// The file of the test's local store.
inline QString testStorePath(const QTemporaryDir& dir) {
  return dir.filePath(QStringLiteral("store.json"));
}

// The test's local store, opened anew from its file.
inline std::shared_ptr<LocalStore> openTestStore(const QTemporaryDir& dir) {
  return LocalStore::openNow(testStorePath(dir), testProtector(dir));
}

}  // namespace tarvolo::testing
