/*
 * Turns a stamp setting into picture bytes. loadStampBytes picks a reader by the prefix of the
 * trimmed path: inline data, web address or compiled resource. Each reader applies the size limit
 * its own way and answers a refusal with empty bytes. Whatever comes back then has to decode as an
 * image, so callers need to test only for emptiness.
 */
#include "services/stamp_image_loader.h"

#include <QFile>
#include <QImage>

#include "services/backend/http_transport.h"

namespace {

// Decodes the picture in full, so the answer rests on the content and not on a file ending or a
// declared media type.
bool isImage(const QByteArray& bytes) {
  QImage image;
  return !bytes.isEmpty() && image.loadFromData(bytes);
}

// Fills in the scheme's default port, so an https address without a port equals the same one with
// 443.
int portOf(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return url.port(scheme == QStringLiteral("https") ? 443 : 80);
}

// An invalid origin, such as a default-constructed one, matches nothing, so every web address is
// then refused.
bool sameOrigin(const QUrl& url, const QUrl& origin) {
  return origin.isValid() && url.scheme().compare(origin.scheme(), Qt::CaseInsensitive) == 0 &&
         url.host().compare(origin.host(), Qt::CaseInsensitive) == 0 &&
         portOf(url) == portOf(origin);
}

QByteArray fromDataUrl(const QString& path, qint64 maxBytes) {
  // Without a comma the whole path is taken as the encoded text, and the strict decoding below
  // rejects it at the colon of "data:".
  const QString encoded = path.mid(path.lastIndexOf(QLatin1Char(',')) + 1);
  if (encoded.isEmpty()) return {};
  // Base64 grows by a third; refuse before decoding.
  if (encoded.size() / 4 * 3 > maxBytes + 3) return {};
  const auto decoded =
      QByteArray::fromBase64Encoding(encoded.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded || decoded.decoded.size() > maxBytes) return {};
  return decoded.decoded;
}

QByteArray fromAssets(const QString& path, qint64 maxBytes) {
  if (path.contains(QStringLiteral("..")) || path.contains(QLatin1Char('\\')) ||
      path.startsWith(QLatin1Char('/'))) {
    return {};
  }
  QFile file(QStringLiteral(":/") + path);
  if (!file.open(QIODevice::ReadOnly) || file.size() > maxBytes) return {};
  return file.read(maxBytes);
}

QCoro::Task<QByteArray> fromWeb(const QString& path, const StampSourceLimits& limits) {
  const QUrl url(path, QUrl::StrictMode);
  if (!url.isValid() || !sameOrigin(url, limits.allowedOrigin)) co_return QByteArray();
  HttpTransport transport(limits.timeout);
  HttpRequest request{.method = "GET", .url = url};
  // A redirect therefore arrives as an ordinary response, and the check for status 200 turns it
  // away.
  request.followRedirects = false;
  request.maxBodyBytes = limits.maxBytes;
  try {
    const HttpResponse response = co_await transport.send(std::move(request));
    if (response.status != 200) co_return QByteArray();
    co_return response.body;
  } catch (const std::exception&) {
    co_return QByteArray();
  }
}

}  // namespace

QCoro::Task<QByteArray> loadStampBytes(QString path, StampSourceLimits limits) {
  path = path.trimmed();
  QByteArray bytes;
  if (path.isEmpty()) {
    co_return bytes;
  } else if (path.startsWith(QStringLiteral("data:"))) {
    bytes = fromDataUrl(path, limits.maxBytes);
  } else if (path.startsWith(QStringLiteral("http://"), Qt::CaseInsensitive) ||
             path.startsWith(QStringLiteral("https://"), Qt::CaseInsensitive)) {
    bytes = co_await fromWeb(path, limits);
  } else if (path.startsWith(QStringLiteral("assets/"))) {
    bytes = fromAssets(path, limits.maxBytes);
  }
  // Every source passes through this check, as does a path with an unknown prefix, whose bytes are
  // still empty.
  co_return isImage(bytes) ? bytes : QByteArray();
}
