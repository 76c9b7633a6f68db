/*
 * Checks stored font choices against fixed lists and turns them into family names for drawing. The
 * Urdu functions that take a choice go through normalizeUrduFont, so a missing, blank or unknown
 * value behaves as "jameel" throughout; English choices fall back to "Poppins" in the same way.
 */
#include "state/font_fallbacks.h"

namespace FontFallbacks {

const QStringList& urduFontKeys() {
  // Built once on the first call, so the returned reference stays valid between calls.
  static const QStringList keys{QStringLiteral("jameel"), QStringLiteral("noto"),
                                QStringLiteral("system")};
  return keys;
}

QString urduFontDisplayName(const QString& key) {
  const QString normalized = normalizeUrduFont(key);
  if (normalized == QStringLiteral("noto")) return QStringLiteral("Noto Nastaliq Urdu");
  if (normalized == QStringLiteral("system")) return QStringLiteral("Default (System)");
  return QStringLiteral("Jameel Noori Nastaleeq");
}

const QStringList& englishFamilies() {
  static const QStringList families{QStringLiteral("Poppins"), QStringLiteral("Roboto"),
                                    QStringLiteral("Open Sans"), QStringLiteral("Lato"),
                                    QStringLiteral("Nunito")};
  return families;
}

QString normalizeUrduFont(const std::optional<QString>& stored) {
  const QString key = stored.value_or(QString()).trimmed();
  // The match is case-sensitive after trimming: " noto " is accepted, while "Noto" becomes
  // "jameel".
  return urduFontKeys().contains(key) ? key : QStringLiteral("jameel");
}

QString normalizeEnglishFont(const std::optional<QString>& stored) {
  const QString family = stored.value_or(QString()).trimmed();
  return englishFamilies().contains(family) ? family : QStringLiteral("Poppins");
}

QStringList urduFallback(const std::optional<QString>& stored) {
  const QString key = normalizeUrduFont(stored);
  if (key == QStringLiteral("jameel")) {
    return {QStringLiteral("Jameel Noori Nastaleeq"), QStringLiteral("Noto Nastaliq Urdu")};
  }
  if (key == QStringLiteral("noto")) return {QStringLiteral("Noto Nastaliq Urdu")};
  // Only "system" gets here, and it names no family.
  return {};
}

QStringList urduCanvasFallback(const std::optional<QString>& stored) {
  QStringList families = urduFallback(stored);
  // Goes last, behind the Urdu families; for "system" it is the sole entry, so this list is never
  // empty.
  families.append(QStringLiteral("Poppins"));
  return families;
}

QString englishFamily(const std::optional<QString>& stored) { return normalizeEnglishFont(stored); }

}  // namespace FontFallbacks
