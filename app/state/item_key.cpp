#include "state/item_key.h"

QString itemKeyOf(const QString& name) {
  const QString lower = name.toLower();
  QString key;
  key.reserve(lower.size());
  for (const QChar c : lower) {
    const char16_t u = c.unicode();
    if ((u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9')) key.append(c);
  }
  return key;
}
