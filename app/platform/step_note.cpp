/*
 * Times a scope: the constructor takes the wall-clock start and starts a timer, and the destructor
 * logs both.
 */
#include "platform/step_note.h"

#include <QDateTime>
#include <QLoggingCategory>

namespace tarvolo {
namespace {

Q_LOGGING_CATEGORY(lcSteps, "tarvolo.steps", QtWarningMsg)

}  // namespace

// Only the pointer is kept, so the text must outlive the note.
StepNote::StepNote(const char* name) : m_name(name), m_began(QDateTime::currentMSecsSinceEpoch()) {
  m_took.start();
}

StepNote::~StepNote() {
  qCDebug(lcSteps).noquote() << "step" << m_name << "began" << m_began << "took_us"
                             << m_took.nsecsElapsed() / 1000;
}

}  // namespace tarvolo
