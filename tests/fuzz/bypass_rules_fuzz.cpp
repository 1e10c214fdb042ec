// Rule texts of any content: the predicates and the normalisation never
// crash, every value placed in a script stays one PowerShell literal, and
// for rules of visible ASCII characters normalising twice changes nothing
// more; a prefix in canonical form stays as it is. (White space before a "/" or ":" is cut off only
// by a second pass, as the normalisation trims before it cuts.)
#include <cstdint>
#include <cstdlib>

#include "powershell/powershell_literal.h"
#include "split_tunnel/bypass_rules.h"
#include "split_tunnel/ip_address.h"
#include "split_tunnel/route_context.h"

namespace {

bool isQuote(QChar c) {
  return c == QLatin1Char('\'') || (c.unicode() >= 0x2018 && c.unicode() <= 0x201B);
}

// PowerShell's reading of a single-quoted literal at the start of `script`.
bool readsBack(const QString& script, const QString& expected) {
  QString value;
  for (qsizetype i = 1; i < script.size(); ++i) {
    if (isQuote(script[i])) {
      if (i + 1 < script.size() && isQuote(script[i + 1])) {
        value.append(script[++i]);
        continue;
      }
      return value == expected && i + 1 == script.size();
    }
    value.append(script[i]);
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarvolo;
  const QString rule = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
  const QString normal = bypass_rules::normalizeBypassRule(rule);
  bool visibleAscii = true;
  for (QChar c : rule) visibleAscii = visibleAscii && c.unicode() > 0x20 && c.unicode() < 0x7F;
  if (visibleAscii && bypass_rules::normalizeBypassRule(normal) != normal) std::abort();
  (void)bypass_rules::isDomainBypassRule(rule);
  // A prefix in canonical form is its own canonical form.
  if (const auto prefix = canonicalPrefix(rule)) {
    if (!bypass_rules::looksLikeCidr(*prefix) || canonicalPrefix(*prefix) != prefix) std::abort();
  }
  (void)bypass_rules::cleanDomain(rule);
  (void)parseRouteContext(rule);
  (void)parseCapturedRoutes(rule);
  if (!readsBack(quotePowerShellLiteral(rule), rule)) std::abort();
  return 0;
}
