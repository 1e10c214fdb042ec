/*
 * Keeps typed settings as one JSON object in memory, backed by one file in the user's folder.
 * Opening reads the file once and then protects the secrets it finds in plain form; from then on
 * the getters answer from memory. A change is made on a copy, saved as a whole file, and only then
 * becomes the current content, so a failed save leaves memory as it was. Protected secrets stay
 * protected in memory too and are unprotected at each read.
 */
#include "store/local_store.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRandomGenerator>

#include "platform/failure.h"
#include "platform/user_folder.h"
#include "store/store_file.h"
#include "store/store_keys.h"

namespace tarvolo {
namespace {

Q_LOGGING_CATEGORY(lcStore, "tarvolo.store")

using Json = nlohmann::ordered_json;

// Marks a value as protected; plain values never start with it.
constexpr char kProtectedMarker[] = "protected:v1:";

// A store file larger than this was not written by the program.
constexpr qint64 kLargestFile = 64 * 1024 * 1024;

QString toQString(const Json& value) { return QString::fromStdString(value.get<std::string>()); }
std::string toStd(const QString& text) { return text.toStdString(); }

bool isProtected(const QString& stored) {
  return stored.startsWith(QLatin1String(kProtectedMarker));
}

}  // namespace

// The folder and the name come from m_filePath, not from the parameter, which has been moved from
// by then. This relies on m_filePath being declared before them in the class.
LocalStore::LocalStore(QString filePath, std::shared_ptr<SecretProtector> protector)
    : m_filePath(std::move(filePath)),
      m_folderPath(QFileInfo(m_filePath).absolutePath()),
      m_fileName(QFileInfo(m_filePath).fileName()),
      m_protector(std::move(protector)) {}

// Nothing is awaited here, so the file work runs on the calling thread, as in openNow().
QCoro::Task<std::shared_ptr<LocalStore>> LocalStore::open(
    QString filePath, std::shared_ptr<SecretProtector> protector) {
  co_return openNow(std::move(filePath), std::move(protector));
}

std::shared_ptr<LocalStore> LocalStore::openNow(QString filePath,
                                                std::shared_ptr<SecretProtector> protector) {
  // The constructor is private, so std::make_shared could not reach it.
  std::shared_ptr<LocalStore> store(new LocalStore(std::move(filePath), std::move(protector)));
  store->load();
  // Has to follow load(): it searches the loaded values and would find nothing before.
  store->protectPlainSecrets();
  return store;
}

// Fills m_values, or leaves it the empty object it starts as. A missing folder or file is an
// ordinary first start and is not logged; the other ways to an empty store are.
void LocalStore::load() {
  // The folder is the user's: read and moved aside only through the held
  // folder, never through a link (UserFolder).
  if (!QFileInfo::exists(m_folderPath) && !QFileInfo(m_folderPath).isSymLink()) return;
  QString problem;
  const std::unique_ptr<UserFolder> folder = UserFolder::open(m_folderPath, false, &problem);
  if (!folder) {
    qCWarning(lcStore).noquote() << "store folder" << m_folderPath << "refused (" << problem
                                 << "); starting with an empty store";
    return;
  }
  UserFolder::Problem found = UserFolder::Problem::None;
  const std::optional<QByteArray> content = folder->read(m_fileName, kLargestFile, &found);
  if (found == UserFolder::Problem::Missing) return;
  if (content) {
    // Content that reads but does not parse leaves its reason in `problem` and goes on to be moved
    // aside, like a file that could not be read.
    if (auto values = store_file::parse(*content, &problem)) {
      m_values = std::move(*values);
      return;
    }
  } else {
    problem = UserFolder::describe(found);
  }
  if (found == UserFolder::Problem::Link || found == UserFolder::Problem::NotAFile) {
    // Not this program's file: neither read nor moved; writes refuse it too.
    qCWarning(lcStore).noquote() << "store file" << m_filePath << "refused (" << problem
                                 << "); left as it is, starting with an empty store";
    return;
  }

  // Keep whatever is there for a person to look at; start empty.
  const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  QString aside = m_fileName + QStringLiteral(".unreadable-") + stamp;
  UserFolder::Problem moved = folder->renameExisting(m_fileName, aside);
  // The stamp counts whole seconds, so a second unreadable file within the same second meets a
  // taken name. It then gets "-2" after the stamp, the next one "-3", up to "-99"; a problem other
  // than a taken name ends the tries.
  for (int n = 2; moved == UserFolder::Problem::Exists && n < 100; ++n) {
    aside = m_fileName + QStringLiteral(".unreadable-%1-%2").arg(stamp).arg(n);
    moved = folder->renameExisting(m_fileName, aside);
  }
  if (moved == UserFolder::Problem::None) {
    qCWarning(lcStore).noquote() << "store file" << m_filePath << "could not be read (" << problem
                                 << "); moved to" << aside << "and starting with an empty store";
  } else {
    qCWarning(lcStore).noquote() << "store file" << m_filePath << "could not be read (" << problem
                                 << ") nor moved aside (" << UserFolder::describe(moved)
                                 << "); starting with an empty store";
  }
}

// Unprotects only a marked value under a secret key. A secret still in plain form, left so when
// protectPlainSecrets() failed, is returned as it is, and so is a marked text under an ordinary
// key.
std::optional<QString> LocalStore::getString(const QString& key) const {
  auto it = m_values.find(toStd(key));
  if (it == m_values.end() || !it->is_string()) return std::nullopt;
  const QString stored = toQString(*it);
  if (!store_keys::isSecret(key) || !isProtected(stored)) return stored;
  try {
    // sizeof counts the closing zero of the marker, hence the minus one: 14 bytes give 13
    // characters to skip, and the rest is what protect() returned in write().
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
  // Has to name the same keys as store_keys::isSecret(). A secret key absent here would stay in
  // plain form in the file until it is next set.
  for (const QString& key :
       {store_keys::kToken, store_keys::kWgPrivateKey, store_keys::kLastConfig}) {
    auto it = m_values.find(toStd(key));
    if (it == m_values.end() || !it->is_string()) continue;
    const QString stored = toQString(*it);
    if (isProtected(stored)) continue;
    try {
      // Each key is saved on its own, so a failure with one still lets the next be tried. A
      // successful write replaces m_values and leaves `it` invalid; `stored` is a copy and is not
      // affected.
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
  // The JSON library reads a non-negative number from a file as unsigned, and is_number_integer()
  // is true for both kinds. So a 5 set by setInt() is signed until the store is opened again and
  // takes the branch below afterwards.
  if (it->is_number_integer() && !it->is_number_unsigned()) return it->get<qint64>();
  if (it->is_number_unsigned() &&
      it->get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<qint64>::max())) {
    // Reached only for values that fit; a number above 9223372036854775807 counts as absent
    // instead of turning negative.
    return qint64(it->get<std::uint64_t>());
  }
  return std::nullopt;
}

std::optional<double> LocalStore::getDouble(const QString& key) const {
  auto it = m_values.find(toStd(key));
  // Whole numbers are accepted too: a 50 in the file reads as 50.0, while getInt() refuses 50.0.
  if (it == m_values.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

// The save runs before the task completes. A Failure from write() is held in the task and thrown
// where it is awaited, so a task nobody awaits hides it; the other setters and remove() work the
// same way.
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

// A key that is not there causes no save, so removing it again neither touches the disk nor fails.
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
    // Refused before anything changes, since protect() takes text; a number or bool under a secret
    // key would otherwise need a form getString() cannot read back.
    if (!value.is_string()) throw Failure(QStringLiteral("%1 holds text only").arg(key));
    value = toStd(QLatin1String(kProtectedMarker) + m_protector->protect(toQString(value)));
  }
  Json next = m_values;
  next[toStd(key)] = std::move(value);
  // Saved before memory takes the copy. In the other order a failed save would leave the getters
  // answering with a value the file does not hold.
  persist(next);
  m_values = std::move(next);
}

void LocalStore::persist(const Json& values) const {
  const QByteArray text = store_file::format(values);
  const auto failed = [this](const QString& why) {
    return Failure(QStringLiteral("cannot write %1: %2").arg(m_filePath, why));
  };

  // Only the folders above the store's are made by path, and only folders;
  // the store's own folder and file are the held folder's work.
  QDir().mkpath(QFileInfo(m_folderPath).absolutePath());
  QString problem;
  const std::unique_ptr<UserFolder> folder = UserFolder::open(m_folderPath, true, &problem);
  if (!folder) throw failed(problem);
  // A new file under a name of its own, flushed to disk, then renamed over
  // the old file (only a plain file is replaced), so a crash leaves the old
  // or the new file, never a torn one.
  UserFolder::Problem made = UserFolder::Problem::Exists;
  std::unique_ptr<UserFolder::NewFile> file;
  // `made` starts as Exists so that the first try happens. Only a taken name is tried again, 16
  // times at most; after another problem a new name would not help.
  for (int tried = 0; !file && made == UserFolder::Problem::Exists && tried < 16; ++tried) {
    // A 32-bit random number as eight hexadecimal digits with leading zeros: 255 gives
    // ".000000ff.new" after the file's name.
    const QString name =
        m_fileName + QStringLiteral(".%1.new").arg(QRandomGenerator::system()->generate(), 8, 16,
                                                   QLatin1Char('0'));
    file = folder->create(name, &made);
  }
  if (!file) throw failed(UserFolder::describe(made));
  if (!file->write(text) || !file->flush()) throw failed(QStringLiteral("the disk refused it"));
  if (const UserFolder::Problem renamed = file->renameTo(m_fileName, true);
      renamed != UserFolder::Problem::None)
    throw failed(UserFolder::describe(renamed));
}

// Catches every exception, not only Failure, and then gives a null pointer, which the caller has
// to test. `category` is held by reference and must outlive the task.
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
