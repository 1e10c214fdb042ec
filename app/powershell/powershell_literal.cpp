/*
 * Makes text safe to place in a PowerShell script as a single-quoted string, by doubling each
 * quote character and then adding the outer quotes: it's becomes 'it''s'.
 */
#include "powershell/powershell_literal.h"

namespace tarvolo {
namespace {

bool isPowerShellSingleQuote(QChar c) {
  const char16_t u = c.unicode();
  return u == u'\'' || (u >= 0x2018 && u <= 0x201B);
}

}  // namespace

QString escapePowerShellSingleQuoted(const QString& text) {
  QString out;
  out.reserve(text.size() + 8);
  for (QChar c : text) {
    out.append(c);
    if (isPowerShellSingleQuote(c)) out.append(c);
  }
  return out;
}

QString quotePowerShellLiteral(const QString& text) {
  return QLatin1Char('\'') + escapePowerShellSingleQuoted(text) + QLatin1Char('\'');
}

}  // namespace tarvolo
