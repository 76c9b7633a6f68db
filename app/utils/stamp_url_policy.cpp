/*
 * Rejects incomplete URLs and those carrying user info, then lets the scheme decide which host
 * test applies.
 */
#include "utils/stamp_url_policy.h"

#include <QHostAddress>

namespace {
bool isLoopback(const QString& host) {
  if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
  // Parses numeric addresses only; any other name gives a null address, hence false.
  const QHostAddress address(host);
  return !address.isNull() && address.isLoopback();
}
}  // namespace

bool isAllowedStampUrl(const QUrl& url, const QUrl& backendEndpoint) {
  if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty()) return false;
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("http")) return isLoopback(url.host());
  if (scheme != QLatin1String("https")) return false;
  // Without a configured backend host, no https address passes.
  return !backendEndpoint.host().isEmpty() &&
         url.host().compare(backendEndpoint.host(), Qt::CaseInsensitive) == 0;
}
