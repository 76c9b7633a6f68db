/*
 * Filters arguments by strict parsing and scheme, storing each link before announcing it, so a
 * slot already finds it in received().
 */
#include "platform/deep_links.h"

void DeepLinks::deliverArguments(const QStringList& arguments) {
  for (const QString& argument : arguments) {
    const QUrl link(argument, QUrl::StrictMode);
    if (!link.isValid() || link.scheme() != QLatin1String(kScheme)) continue;
    received_.append(link);
    Q_EMIT linkReceived(link);
  }
}
