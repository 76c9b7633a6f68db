#pragma once
// Downloads the Nastaliq typeface for Urdu text once, checks it, keeps it in the application's
// font cache and registers it with Qt. Until it is registered, Urdu text uses the next family of
// the theme's fallback list. Nothing here is reported to the user: every failure ends quietly.

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QObject>
#include <QSettings>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>

// Where the font comes from and what it must look like.
struct FontSource {
  static constexpr qint64 kDefaultSize = 10'784'980;
  static constexpr const char* kObjectPath = "fonts/jameel-noori-nastaleeq.ttf";
  static constexpr const char* kUrlSetting = "fonts/urdu_url";
  static constexpr const char* kSizeSetting = "fonts/urdu_size";
  static constexpr const char* kSha256Setting = "fonts/urdu_sha256";

  QUrl url;
  qint64 expectedSize = kDefaultSize;
  // Lower-case hex; when set, the file must match it.
  std::optional<QByteArray> sha256;
  std::chrono::milliseconds responseTimeout = std::chrono::seconds(90);
  std::chrono::milliseconds bodyTimeout = std::chrono::seconds(300);

  // The public object of the backend's "releases" bucket, unless the settings name another.
  static FontSource fromSettings(const QSettings& settings, const QUrl& backendEndpoint);
  // Only https is fetched, except from a loopback host (the local backend).
  bool isAllowedUrl() const;
};

class JameelFontService : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* kFamily = "Jameel Noori Nastaleeq";
  static constexpr const char* kCacheFileName = "jameel-noori-nastaleeq.ttf";

  static JameelFontService& instance();

  void setSource(FontSource source) { source_ = std::move(source); }
  // Asked before a download; start-up hands in the business state's offline flag.
  void setOfflineCheck(std::function<bool()> isOffline) { isOffline_ = std::move(isOffline); }

  bool loaded() const { return loaded_; }
  // 0 to 1 while a download runs, none otherwise.
  std::optional<double> progress() const { return progress_; }

  // Registers a valid cached file; deletes an invalid one. Never fails.
  QCoro::Task<> loadFromCacheIfPresent();
  // Loads the cache, else downloads (not in offline mode). A second call while one runs does
  // nothing. Never fails.
  QCoro::Task<> ensureDownloaded();

  // The file's checks: exact length, a font signature, and the digest when one is set.
  bool _validBytes(const QByteArray& bytes) const;
  // The cache file's path; creates its folder.
  static QString _cacheFile();

  // Tests only: forgets the registered state (Qt keeps the font registered).
  void resetForTests();

 Q_SIGNALS:
  void loadedChanged(bool loaded);
  void progressChanged(std::optional<double> progress);

 private:
  JameelFontService();
  bool _register(const QByteArray& bytes);
  QCoro::Task<> _download();
  void _setProgress(std::optional<double> value);

  FontSource source_;
  std::function<bool()> isOffline_;
  bool loaded_ = false;
  bool busy_ = false;
  std::optional<double> progress_;
};
