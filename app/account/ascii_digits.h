#pragma once

#include <QString>

namespace tarvolo {

// `text` with Persian (U+06F0 to U+06F9) and Arabic-Indic (U+0660 to U+0669)
// digits turned into ASCII digits; everything else unchanged. Users in Iran
// often type numbers with the Persian keyboard layout.
QString asciiDigits(QString text);

}  // namespace tarvolo
