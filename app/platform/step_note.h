#pragma once

#include <QElapsedTimer>

namespace tarvolo {

// Notes how long one step of a connect, a start or a stop took, for the
// benchmarks' timeline: "step NAME began MS took_us US" (MS since the
// epoch) in the category "tarvolo.steps", which is off unless asked for
// (QT_LOGGING_RULES="tarvolo.steps.debug=true"). The note is written when
// the object goes, however the step ends. Only the step's fixed name is
// written, never a value it handled.
class StepNote {
 public:
  explicit StepNote(const char* name);
  ~StepNote();
  StepNote(const StepNote&) = delete;
  StepNote& operator=(const StepNote&) = delete;

 private:
  const char* m_name;
  qint64 m_began;
  QElapsedTimer m_took;
};

}  // namespace tarvolo
