#pragma once

#include <QCoroTask>
#include <QLoggingCategory>
#include <QString>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "platform/secret_protector.h"
#include "platform/text_store.h"

namespace tarvolo {

// The per-user key/value store of typed values (string, bool, 64-bit integer,
// floating point). Secret keys are always written protected; a plain value
// found under a secret key when the store is opened is protected then (and
// used as it is when that fails). Every write replaces the file atomically (a new file, flushed,
// renamed over the old one), so a crash leaves the old or the new file,
// never a torn one. The folder is the user's, so the program, which runs as
// administrator, works there only through UserFolder: a link or junction
// in the folder's place or the file's is never followed, read, replaced or
// moved (the store then starts empty and writes fail). A plain file that
// cannot be read is moved aside, never deleted, and the store starts empty.
class LocalStore final : public TextStore {
 public:
  static QCoro::Task<std::shared_ptr<LocalStore>> open(QString filePath,
                                                       std::shared_ptr<SecretProtector> protector);
  // Opens synchronously; what `open` does, for callers outside coroutines.
  static std::shared_ptr<LocalStore> openNow(QString filePath,
                                             std::shared_ptr<SecretProtector> protector);

  // Absent when the key is missing or holds another type; a secret that
  // cannot be unprotected here is absent too. Readers never write.
  std::optional<QString> getString(const QString& key) const override;
  std::optional<bool> getBool(const QString& key) const;
  std::optional<qint64> getInt(const QString& key) const;
  std::optional<double> getDouble(const QString& key) const;

  // Throw Failure when the value cannot be protected or the file written;
  // the store then keeps its previous content.
  QCoro::Task<void> setString(QString key, QString value) override;
  QCoro::Task<void> setBool(QString key, bool value);
  QCoro::Task<void> setInt(QString key, qint64 value);
  QCoro::Task<void> setDouble(QString key, double value);
  QCoro::Task<void> remove(QString key);

  const QString& filePath() const { return m_filePath; }

 private:
  LocalStore(QString filePath, std::shared_ptr<SecretProtector> protector);
  void load();
  // Rewrites every secret found in plain form (an older file, a file edited
  // by hand) protected; a failure is logged and the plain value kept.
  void protectPlainSecrets();
  void write(const QString& key, nlohmann::ordered_json value);
  void persist(const nlohmann::ordered_json& values) const;

  QString m_filePath;
  QString m_folderPath;
  QString m_fileName;
  std::shared_ptr<SecretProtector> m_protector;
  nlohmann::ordered_json m_values = nlohmann::ordered_json::object();
};

// Gives the application's one store, opening it on first use; throws
// Failure when it cannot be opened.
using StoreOpener = std::function<QCoro::Task<std::shared_ptr<LocalStore>>()>;

// Opens the store for steps that go on without it (the sign-out, the
// forgetting of a connection): a failure is logged in `category` and gives
// no store.
QCoro::Task<std::shared_ptr<LocalStore>> openStoreOrLog(const QLoggingCategory& category,
                                                        StoreOpener open);

}  // namespace tarvolo
