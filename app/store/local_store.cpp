#include "store/local_store.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>

#include "platform/failure.h"
#include "store/store_file.h"
#include "store/store_keys.h"

namespace tarvolo {
namespace {

Q_LOGGING_CATEGORY(lcStore, "tarvolo.store")

using Json = nlohmann::ordered_json;

// Marks a value as protected; plain values never start with it.
constexpr char kProtectedMarker[] = "protected:v1:";

QString toQString(const Json& value) { return QString::fromStdString(value.get<std::string>()); }
std::string toStd(const QString& text) { return text.toStdString(); }

bool isProtected(const QString& stored) {
  return stored.startsWith(QLatin1String(kProtectedMarker));
}

}  // namespace

LocalStore::LocalStore(QString filePath, std::shared_ptr<SecretProtector> protector)
    : m_filePath(std::move(filePath)), m_protector(std::move(protector)) {}

QCoro::Task<std::shared_ptr<LocalStore>> LocalStore::open(
    QString filePath, std::shared_ptr<SecretProtector> protector) {
  co_return openNow(std::move(filePath), std::move(protector));
}

std::shared_ptr<LocalStore> LocalStore::openNow(QString filePath,
                                                std::shared_ptr<SecretProtector> protector) {
  std::shared_ptr<LocalStore> store(new LocalStore(std::move(filePath), std::move(protector)));
  store->load();
  store->protectPlainSecrets();
  return store;
}

void LocalStore::load() {
  QFile file(m_filePath);
  if (!file.exists()) return;

  QString problem;
  if (!file.open(QIODevice::ReadOnly)) {
    problem = file.errorString();
  } else {
    const QByteArray content = file.readAll();
    file.close();
    if (auto values = store_file::parse(content, &problem)) {
      m_values = std::move(*values);
      return;
    }
  }

  // Keep whatever is there for a person to look at; start empty.
  const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  QString aside = m_filePath + QStringLiteral(".unreadable-") + stamp;
  for (int n = 2; QFileInfo::exists(aside); ++n) {
    aside = m_filePath + QStringLiteral(".unreadable-%1-%2").arg(stamp).arg(n);
  }
  if (QFile::rename(m_filePath, aside)) {
    qCWarning(lcStore).noquote() << "store file" << m_filePath << "could not be read (" << problem
                                 << "); moved to" << aside << "and starting with an empty store";
  } else {
    qCWarning(lcStore).noquote() << "store file" << m_filePath << "could not be read (" << problem
                                 << ") nor moved aside; starting with an empty store";
  }
}

std::optional<QString> LocalStore::getString(const QString& key) const {
  auto it = m_values.find(toStd(key));
  if (it == m_values.end() || !it->is_string()) return std::nullopt;
  const QString stored = toQString(*it);
  if (!store_keys::isSecret(key) || !isProtected(stored)) return stored;
  try {
    auto plain = m_protector->unprotect(stored.mid(int(sizeof(kProtectedMarker) - 1)));
    if (!plain)
      qCWarning(lcStore).noquote() << "protected value of" << key << "cannot be read here";
    return plain;
  } catch (const Failure& failure) {
    qCWarning(lcStore).noquote() << "protected value of" << key
                                 << "cannot be read:" << failure.text();
    return std::nullopt;
  }
}

void LocalStore::protectPlainSecrets() {
  for (const QString& key :
       {store_keys::kToken, store_keys::kWgPrivateKey, store_keys::kLastConfig}) {
    auto it = m_values.find(toStd(key));
    if (it == m_values.end() || !it->is_string()) continue;
    const QString stored = toQString(*it);
    if (isProtected(stored)) continue;
    try {
      write(key, toStd(stored));
    } catch (const Failure& failure) {
      qCWarning(lcStore).noquote()
          << "plain value of" << key << "could not be protected:" << failure.text();
    }
  }
}

std::optional<bool> LocalStore::getBool(const QString& key) const {
  auto it = m_values.find(toStd(key));
  if (it == m_values.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

std::optional<qint64> LocalStore::getInt(const QString& key) const {
  auto it = m_values.find(toStd(key));
  if (it == m_values.end()) return std::nullopt;
  if (it->is_number_integer() && !it->is_number_unsigned()) return it->get<qint64>();
  if (it->is_number_unsigned() &&
      it->get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<qint64>::max())) {
    return qint64(it->get<std::uint64_t>());
  }
  return std::nullopt;
}

std::optional<double> LocalStore::getDouble(const QString& key) const {
  auto it = m_values.find(toStd(key));
  if (it == m_values.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

QCoro::Task<void> LocalStore::setString(QString key, QString value) {
  write(key, toStd(value));
  co_return;
}

QCoro::Task<void> LocalStore::setBool(QString key, bool value) {
  write(key, value);
  co_return;
}

QCoro::Task<void> LocalStore::setInt(QString key, qint64 value) {
  write(key, static_cast<std::int64_t>(value));
  co_return;
}

QCoro::Task<void> LocalStore::setDouble(QString key, double value) {
  write(key, value);
  co_return;
}

QCoro::Task<void> LocalStore::remove(QString key) {
  if (m_values.contains(toStd(key))) {
    Json next = m_values;
    next.erase(toStd(key));
    persist(next);
    m_values = std::move(next);
  }
  co_return;
}

void LocalStore::write(const QString& key, Json value) {
  if (store_keys::isSecret(key)) {
    if (!value.is_string()) throw Failure(QStringLiteral("%1 holds text only").arg(key));
    value = toStd(QLatin1String(kProtectedMarker) + m_protector->protect(toQString(value)));
  }
  Json next = m_values;
  next[toStd(key)] = std::move(value);
  persist(next);
  m_values = std::move(next);
}

void LocalStore::persist(const Json& values) const {
  const QByteArray text = store_file::format(values);

  QDir().mkpath(QFileInfo(m_filePath).absolutePath());
  QSaveFile file(m_filePath);
  if (!file.open(QIODevice::WriteOnly)) {
    throw Failure(QStringLiteral("cannot write %1: %2").arg(m_filePath, file.errorString()));
  }
  file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  file.write(text);
  // QSaveFile writes a temporary file, flushes it to disk and renames it over
  // the old one only when everything succeeded.
  if (!file.commit()) {
    throw Failure(QStringLiteral("cannot write %1: %2").arg(m_filePath, file.errorString()));
  }
}

QCoro::Task<std::shared_ptr<LocalStore>> openStoreOrLog(const QLoggingCategory& category,
                                                        StoreOpener open) {
  try {
    co_return co_await open();
  } catch (...) {
    qCWarning(category) << "the store could not be opened:"
                        << failureText(std::current_exception());
  }
  co_return std::shared_ptr<LocalStore>();
}

}  // namespace tarvolo
