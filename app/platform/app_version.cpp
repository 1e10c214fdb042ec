/*
 * TARVOLO_VERSION must be a string literal, since QStringLiteral pastes a prefix onto it.
 */
#include "platform/app_version.h"

#ifndef TARVOLO_VERSION
#error "TARVOLO_VERSION comes from the build"
#endif

namespace tarvolo {

QString programVersion() { return QStringLiteral(TARVOLO_VERSION); }

}  // namespace tarvolo
