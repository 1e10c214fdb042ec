/*
 * Converts in place by offset from the block's zero: U+06F5 is 5 past U+06F0, so it becomes '5'.
 */
#include "account/ascii_digits.h"

namespace tarvolo {

QString asciiDigits(QString text) {
  for (QChar& c : text) {
    const char16_t unit = c.unicode();
    if (unit >= u'\u06F0' && unit <= u'\u06F9') {
      c = QChar(u'0' + (unit - u'\u06F0'));
    } else if (unit >= u'\u0660' && unit <= u'\u0669') {
      c = QChar(u'0' + (unit - u'\u0660'));
    }
  }
  return text;
}

}  // namespace tarvolo
