#include "state/item_key.h"

QString itemKeyOf(const QString& name) {
  const QString lower = name.toLower();
  QString key;
  key.reserve(lower.size());
  // Letters and digits of every script: Urdu names that share only their digits, or have no
  // Latin letter at all, stay apart, as their stock does.
  for (qsizetype i = 0; i < lower.size(); ++i) {
    const QChar c = lower.at(i);
    if (c.isHighSurrogate() && i + 1 < lower.size() && lower.at(i + 1).isLowSurrogate()) {
      const char32_t code = QChar::surrogateToUcs4(c, lower.at(i + 1));
      if (QChar::isLetterOrNumber(code)) key.append(lower.mid(i, 2));
      ++i;
      continue;
    }
    if (c.isLetterOrNumber()) key.append(c);
  }
  return key;
}
