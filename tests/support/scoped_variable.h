#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace tarvolo::testing {

// One variable of this process's own environment for a test, given back
// (or removed again) afterwards.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const QByteArray& value)
      : m_name(name), m_was(qgetenv(name)), m_set(qEnvironmentVariableIsSet(name)) {
    qputenv(name, value);
  }
  ~ScopedVariable() {
    if (m_set)
      qputenv(m_name, m_was);
    else
      qunsetenv(m_name);
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* m_name;
  QByteArray m_was;
  bool m_set;
};

}  // namespace tarvolo::testing
