#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>

namespace tarvolo {

// Texts kept for the current user between runs, by key: the narrow view of
// the local store for code that only keeps texts.
class TextStore {
 public:
  virtual ~TextStore() = default;

  // The text under `key`. Nothing when the key is missing, holds a value of
  // another type, or holds a protected value that cannot be read here.
  // Never fails and never writes.
  virtual std::optional<QString> getString(const QString& key) const = 0;

  // Keeps `value` under `key` (protected when the key is a secret). Throws
  // Failure when the value cannot be protected or written; the previous value
  // then stays.
  virtual QCoro::Task<void> setString(QString key, QString value) = 0;
};

}  // namespace tarvolo
