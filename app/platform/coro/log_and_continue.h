#pragma once

#include <QCoroTask>
#include <QLoggingCategory>
#include <QString>

namespace tarvolo {

// Awaits `step`; a failure is logged in `category` as "WHAT failed: REASON"
// and not passed on. For steps whose failure must not stop what follows
// them (the window's set-up before the screen, the store's clearing before
// the tunnel's stop).
QCoro::Task<void> logAndContinue(const QLoggingCategory& category, QString what,
                                 QCoro::Task<void> step);

}  // namespace tarvolo
