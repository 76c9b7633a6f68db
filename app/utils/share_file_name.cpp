/*
 * Makes a base name usable as a file name by swapping separators and control characters for
 * underscores, then collapsing dots.
 */
#include "utils/share_file_name.h"

QString suggestedFileName(const QString& baseName, const QString& extension) {
  QString name;
  for (const QChar c : baseName) {
    if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control) {
      name.append(QLatin1Char('_'));
    } else {
      name.append(c);
    }
  }
  while (name.contains(QLatin1String(".."))) name.replace(QLatin1String(".."), QLatin1String("."));
  while (name.startsWith(QLatin1Char('.'))) name.remove(0, 1);
  name = name.trimmed();
  if (name.isEmpty()) name = QStringLiteral("export");
  // The extension is appended unchanged, so it must bring its own dot.
  return name + extension;
}
