/*
 * Gets a font from the local cache or over HTTP and registers it with QFontDatabase.
 * ensureDownloaded is the full path: it tries loadFromCacheIfPresent, then the offline and URL
 * checks, then _download, whose bytes must pass the same _validBytes test as cached ones before
 * they are stored and registered. The calls share loaded_, busy_ and progress_; busy_ admits one
 * attempt at a time. setSource has to come before ensureDownloaded, because a default FontSource
 * has an empty URL, which isAllowedUrl refuses.
 */
#include "services/jameel_font_service.h"

#include <qcoro/qcorosignal.h>
#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFontDatabase>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <memory>

namespace {

// The first tag consists of bytes that include zeros, so its length is passed; built from the
// literal alone, the array would end at the first zero and be empty. Input shorter than four bytes
// matches none of the tags.
bool hasFontSignature(const QByteArray& bytes) {
  const QByteArray head = bytes.left(4);
  return head == QByteArray("\x00\x01\x00\x00", 4) || head == "OTTO" || head == "true" ||
         head == "ttcf";
}

// Clears the running flag and the progress however a download attempt ends.
class AttemptEnd {
 public:
  explicit AttemptEnd(std::function<void()> end) : end_(std::move(end)) {}
  ~AttemptEnd() { end_(); }
  AttemptEnd(const AttemptEnd&) = delete;
  AttemptEnd& operator=(const AttemptEnd&) = delete;

 private:
  std::function<void()> end_;
};

}  // namespace

FontSource FontSource::fromSettings(const QSettings& settings, const QUrl& backendEndpoint) {
  FontSource source;
  const QString url = settings.value(QLatin1String(kUrlSetting)).toString().trimmed();
  if (!url.isEmpty()) {
    source.url = QUrl(url);
  } else {
    QUrl base = backendEndpoint;
    QString path = base.path();
    // An endpoint path "/v1" becomes "/v1/api/storage/releases/...", and an empty path becomes
    // "/api/...".
    if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    base.setPath(path + QStringLiteral("api/storage/releases/") + QLatin1String(kObjectPath));
    source.url = base;
  }
  bool ok = false;
  const qint64 size = settings.value(QLatin1String(kSizeSetting)).toLongLong(&ok);
  // Text that is not a number, zero and negative values keep the default, since _validBytes
  // compares the length exactly.
  if (ok && size > 0) source.expectedSize = size;
  // Lower-cased because _validBytes compares it with toHex, which yields lower-case digits.
  const QByteArray digest =
      settings.value(QLatin1String(kSha256Setting)).toString().trimmed().toLower().toLatin1();
  if (!digest.isEmpty()) source.sha256 = digest;
  return source;
}

bool FontSource::isAllowedUrl() const {
  if (!url.isValid() || url.host().isEmpty()) return false;
  if (url.scheme() == QLatin1String("https")) return true;
  if (url.scheme() != QLatin1String("http")) return false;
  if (url.host() == QLatin1String("localhost")) return true;
  // A host name that is not a numeric address gives a null QHostAddress, which is not loopback, so
  // http is refused for it.
  return QHostAddress(url.host()).isLoopback();
}

JameelFontService::JameelFontService() = default;

JameelFontService& JameelFontService::instance() {
  // Not deleted at exit, so its destructor does not run after the application object is gone.
  static JameelFontService* service = new JameelFontService();
  return *service;
}

void JameelFontService::resetForTests() {
  loaded_ = false;
  busy_ = false;
  progress_.reset();
  source_ = FontSource{};
  isOffline_ = nullptr;
}

QString JameelFontService::_cacheFile() {
  const QString dir =
      QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/fonts");
  QDir().mkpath(dir);
  return dir + QLatin1Char('/') + QLatin1String(kCacheFileName);
}

bool JameelFontService::_validBytes(const QByteArray& bytes) const {
  if (bytes.size() != source_.expectedSize || !hasFontSignature(bytes)) return false;
  if (!source_.sha256) return true;
  return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex() == *source_.sha256;
}

bool JameelFontService::_register(const QByteArray& bytes) {
  if (QFontDatabase::addApplicationFontFromData(bytes) < 0) return false;
  if (!loaded_) {
    loaded_ = true;
    Q_EMIT loadedChanged(true);
  }
  return true;
}

void JameelFontService::_setProgress(std::optional<double> value) {
  // An attempt that ends before the download started resets an already empty progress, and this
  // keeps that silent.
  if (progress_ == value) return;
  progress_ = value;
  Q_EMIT progressChanged(value);
}

QCoro::Task<> JameelFontService::loadFromCacheIfPresent() {
  if (loaded_) co_return;
  const QString path = _cacheFile();
  QFile file(path);
  if (!file.exists() || !file.open(QIODevice::ReadOnly)) co_return;
  const QByteArray bytes = file.readAll();
  file.close();
  if (!_validBytes(bytes)) {
    QFile::remove(path);
    co_return;
  }
  _register(bytes);
}

QCoro::Task<> JameelFontService::ensureDownloaded() {
  if (loaded_ || busy_) co_return;
  // Set before the first co_await, so a second call made while this one is suspended sees it.
  busy_ = true;
  // Created after the early return above, so a refused call does not clear the flag of the running
  // one.
  const AttemptEnd end([this] {
    _setProgress(std::nullopt);
    busy_ = false;
  });
  co_await loadFromCacheIfPresent();
  if (loaded_) co_return;
  if (isOffline_ && isOffline_()) co_return;
  if (!source_.isAllowedUrl()) co_return;
  try {
    co_await _download();
  } catch (const std::exception& e) {
    qWarning() << "Urdu font download failed:" << e.what();
  }
}

QCoro::Task<> JameelFontService::_download() {
  _setProgress(0.0);
  // Declared before the reply so that it is destroyed after it: the manager is the reply's parent
  // and would otherwise delete it first.
  QNetworkAccessManager manager;
  QNetworkRequest request(source_.url);
  // Redirects are not followed: they could lead away from the backend or off https.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::ManualRedirectPolicy);
  const std::unique_ptr<QNetworkReply> reply(manager.get(request));

  // The loop sleeps on this timer: it fires at the deadline, or at once when the reply has news.
  QTimer wake;
  wake.setSingleShot(true);
  const auto poke = [&wake] { wake.start(0); };
  connect(reply.get(), &QNetworkReply::metaDataChanged, &wake, poke);
  connect(reply.get(), &QNetworkReply::readyRead, &wake, poke);
  connect(reply.get(), &QNetworkReply::finished, &wake, poke);
  QElapsedTimer clock;
  clock.start();

  const qint64 responseLimit = source_.responseTimeout.count();
  // A reply that fails before its headers finishes without a status; toInt then gives 0 and the
  // test for 200 ends the attempt.
  while (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() &&
         !reply->isFinished()) {
    const qint64 left = responseLimit - clock.elapsed();
    if (left <= 0) co_return;  // the reply is aborted as it goes
    wake.start(int(std::min<qint64>(left, INT_MAX)));
    co_await qCoro(&wake, &QTimer::timeout);
  }
  if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200) co_return;

  const QVariant declared = reply->header(QNetworkRequest::ContentLengthHeader);
  const qint64 expected = declared.isValid() ? declared.toLongLong() : source_.expectedSize;
  // The partial file lives in the application's own cache folder under a unique name.
  const QString cacheDir = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
  QDir().mkpath(cacheDir);
  QTemporaryFile part(cacheDir + QStringLiteral("/jameel-XXXXXX.part"));
  if (!part.open()) co_return;

  qint64 received = 0;
  const qint64 bodyLimit = source_.bodyTimeout.count();
  // The body has a time limit of its own, counted from here.
  clock.restart();
  while (true) {
    const QByteArray chunk = reply->readAll();
    if (!chunk.isEmpty()) {
      if (part.write(chunk) != chunk.size()) co_return;
      received += chunk.size();
      // A good file has exactly the expected size; stop before a larger one fills the disk.
      if (received > source_.expectedSize) co_return;
      if (expected > 0) _setProgress(std::clamp(double(received) / double(expected), 0.0, 1.0));
    }
    // A finished reply can still hold unread bytes, so the loop ends when it is both finished and
    // drained.
    if (reply->isFinished() && reply->bytesAvailable() == 0) break;
    const qint64 left = bodyLimit - clock.elapsed();
    if (left <= 0) co_return;
    wake.start(int(std::min<qint64>(left, INT_MAX)));
    co_await qCoro(&wake, &QTimer::timeout);
  }
  if (reply->error() != QNetworkReply::NoError) co_return;
  // After writing, the position is at the end; without the seek, readAll would return nothing.
  if (!part.flush() || !part.seek(0)) co_return;
  const QByteArray bytes = part.readAll();
  if (received != expected || !_validBytes(bytes)) co_return;

  // QSaveFile replaces the cache file on commit, so an interrupted write leaves no partial font
  // behind.
  QSaveFile cache(_cacheFile());
  if (!cache.open(QIODevice::WriteOnly) || cache.write(bytes) != bytes.size() || !cache.commit()) {
    co_return;
  }
  _register(bytes);
}
