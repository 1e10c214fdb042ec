#pragma once

#include <QString>

namespace tarvolo {

// The body of a single-quoted PowerShell string for `text`: every character
// PowerShell reads as a single quote (the apostrophe and U+2018 to U+201B) is
// doubled, so the value stays one literal whatever it contains.
QString escapePowerShellSingleQuoted(const QString& text);

// `text` as a complete single-quoted PowerShell literal, quotes included.
QString quotePowerShellLiteral(const QString& text);

}  // namespace tarvolo
