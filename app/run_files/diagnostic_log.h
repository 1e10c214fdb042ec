#pragma once

#include <QString>

#include "platform/clock.h"
#include "run_files/state_files.h"

namespace tarvolo {

// "bypass_diagnostic.log" in the folder of `files` (the admin folder, as
// the program runs as administrator): time-stamped lines,
// appended. A line that would take the log past `maxBytes` first moves it
// to "bypass_diagnostic.log.1" (replacing the one there), so the two never
// hold much more than twice that.
class DiagnosticLog {
 public:
  static constexpr qint64 kMaxBytes = 1024 * 1024;

  static inline const QString kFile = QStringLiteral("bypass_diagnostic.log");

  DiagnosticLog(const StateFiles& files, const Clock& clock, qint64 maxBytes = kMaxBytes)
      : m_files(files), m_clock(clock), m_maxBytes(maxBytes) {}

  // Appends "[<local time>] <message>\n" and flushes; every failure is ignored.
  void appendBypassDiagnostic(const QString& message) const;

  // Local time as 2026-12-16T10:45:47.123, with three more digits when the
  // microseconds are not zero (…47.123456).
  static QString formatTimestamp(WallTime time);

 private:
  const StateFiles& m_files;
  const Clock& m_clock;
  qint64 m_maxBytes;
};

}  // namespace tarvolo
