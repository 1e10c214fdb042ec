#pragma once

#include <QTemporaryDir>
#include <QtGlobal>
#include <memory>

#include "store/local_store.h"
#ifdef Q_OS_WIN
#include "platform/windows/dpapi_secret_protector.h"
#else
#include "platform/linux/sodium_secret_protector.h"
#endif

namespace tarvolo::testing {

// The protector of a test's secrets: on Linux its key file sits in the
// test's folder, so every protector made for the same folder reads what
// another wrote; on Windows the user's own data protection, which every
// protector shares.
inline std::shared_ptr<SecretProtector> testProtector(const QTemporaryDir& dir) {
#ifdef Q_OS_WIN
  Q_UNUSED(dir);
  return std::make_shared<DpapiSecretProtector>();
#else
  return std::make_shared<SodiumSecretProtector>(dir.filePath(QStringLiteral("secret.key")));
#endif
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
