#pragma once

#include <QCoroTask>
#include <QString>
#include <functional>
#include <memory>

#include "platform/clock.h"
#include "platform/desktop_shell.h"
#include "state/home_page_state.h"
#include "state/status_line.h"
#include "support_report/report_file.h"
#include "support_report/report_gatherer.h"

namespace tarvolo {

// The screen's support report: gathers the program's state, masks every
// secret, writes the text to the user's Desktop (or Documents when there
// is none) under the date and time, shows the file in the user's own
// shell and says in the snack where it is, or why it could not be written;
// the status card keeps its pair.
class SupportReport {
 public:
  struct Dependencies {
    HomePageState& state;
    ReportGatherer& gatherer;
    Clock& clock;
    // The user's shell; null: no Desktop or Documents known, nothing shown.
    std::function<std::shared_ptr<DesktopShell>()> shell;
    ReportFile::WriteStep writeStep = ReportFile::writeAndFlush;
  };

  // Where the report went, as the snack tells it.
  enum class Place { Desktop, Documents };

  explicit SupportReport(Dependencies dependencies) : m_deps(std::move(dependencies)) {}

  // Starts a report unless one is being written; returns at once.
  void start();
  // One report, from the snapshot to the snack. Ends at once while
  // another is being written. Never fails.
  QCoro::Task<void> write();
  bool writing() const { return m_writing; }
  // The last report's full path, once one was written.
  const QString& lastPath() const { return m_lastPath; }

  // The report's file name for `time`: "tarvolo-report-2027-01-03-134512.txt", local time.
  static QString fileName(WallTime time);
  // The outcomes, as a title and a line (the snack shows both).
  static StatusPair savedPair(Place place, const QString& name);
  static StatusPair failedPair(ReportFile::Outcome outcome, Place place);

 private:
  void show(const StatusPair& pair);

  Dependencies m_deps;
  bool m_writing = false;
  QString m_lastPath;
};

}  // namespace tarvolo
