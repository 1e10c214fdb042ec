#pragma once

#include <QString>

#include "platform/clock.h"
#include "system/state_directory.h"

namespace tarvolo {

// "bypass_diagnostic.log" in the state directory: time-stamped lines,
// appended and never truncated.
class DiagnosticLog {
 public:
  DiagnosticLog(const StateDirectory& stateDirectory, const Clock& clock)
      : m_stateDirectory(stateDirectory), m_clock(clock) {}

  // Appends "[<local time>] <message>\n" and flushes; every failure is ignored.
  void appendBypassDiagnostic(const QString& message) const;

  // Local time as 2026-12-16T10:45:47.123, with three more digits when the
  // microseconds are not zero (…47.123456).
  static QString formatTimestamp(WallTime time);

 private:
  const StateDirectory& m_stateDirectory;
  const Clock& m_clock;
};

}  // namespace tarvolo
