#pragma once

#include <QString>
#include <optional>
#include <utility>

namespace tarvolo::testing {

// Reads the single-quoted literal that starts at `start` the way PowerShell's
// tokenizer does (any of its five single quotes; a quote followed by another
// one stands for the second). Gives the value and the index after the
// closing quote.
inline std::optional<std::pair<QString, qsizetype>> readSingleQuoted(const QString& script,
                                                                     qsizetype start = 0) {
  auto isQuote = [](QChar c) {
    return c == QLatin1Char('\'') || (c.unicode() >= 0x2018 && c.unicode() <= 0x201B);
  };
  if (start >= script.size() || !isQuote(script[start])) return std::nullopt;
  QString value;
  for (qsizetype i = start + 1; i < script.size(); ++i) {
    if (isQuote(script[i])) {
      if (i + 1 < script.size() && isQuote(script[i + 1])) {
        value.append(script[++i]);
        continue;
      }
      return std::make_pair(value, i + 1);
    }
    value.append(script[i]);
  }
  return std::nullopt;
}

}  // namespace tarvolo::testing
