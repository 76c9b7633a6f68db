// The Urdu font download: what is accepted, what is refused, and that nothing is left behind.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include "backend/support/run_task.h"
#include "services/jameel_font_service.h"

namespace {

// Answers every request on loopback with one prepared response, and counts the requests.
class OneAnswerServer {
 public:
  OneAnswerServer() {
    // No port is given, so the system picks a free one and url() reads it back.
    server_.listen(QHostAddress::LocalHost);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      // One signal can stand for several waiting connections, so the queue is emptied.
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        ++requests;
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
          // A request can arrive in pieces and raise readyRead more than once. The answer waits
          // for the blank line that ends the headers, and the set keeps it from being written
          // twice.
          if (!socket->readAll().contains("\r\n\r\n") || answered_.contains(socket)) return;
          answered_.insert(socket);
          socket->write(response);
          // Closes after the written bytes have gone out. For an answer without a length, this
          // close is what marks the end of the body.
          socket->disconnectFromHost();
        });
      }
    });
  }
  QUrl url() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1/api/storage/releases/fonts/f.ttf")
                    .arg(server_.serverPort()));
  }
  // The declared length is separate from the body so that a test can state a wrong one, or none,
  // which leaves the header out.
  static QByteArray answer(int status, const QByteArray& body, std::optional<qint64> declared) {
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + " X\r\nConnection: close\r\n";
    if (declared) head += "Content-Length: " + QByteArray::number(*declared) + "\r\n";
    return head + "\r\n" + body;
  }

  QByteArray response;
  int requests = 0;

 private:
  QTcpServer server_;
  QSet<QTcpSocket*> answered_;
};

QByteArray fontBytes() {
  QFile file(QStringLiteral(QUORVANE_TEST_FONT));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  return file.readAll();
}

class UrduFontTest : public ::testing::Test {
 protected:
  // Also called by the tests that loop over cases, to give each case an empty cache and a fresh
  // service. The environment variable is set first because the cache path depends on it, and the
  // source comes after the reset so that it is the one in use.
  void SetUp() override {
    qputenv("XDG_CACHE_HOME", cacheHome.path().toUtf8());
    QFile::remove(JameelFontService::_cacheFile());
    service().resetForTests();
    source.url = server.url();
    source.expectedSize = font.size();
    source.responseTimeout = std::chrono::seconds(10);
    source.bodyTimeout = std::chrono::seconds(10);
    service().setSource(source);
  }
  // The service is one instance for the whole process, so its state would otherwise carry over
  // into the next test.
  void TearDown() override { service().resetForTests(); }

  static JameelFontService& service() { return JameelFontService::instance(); }
  static bool cacheExists() { return QFile::exists(JameelFontService::_cacheFile()); }
  // Partial files left in the cache folder.
  QStringList partFiles() const {
    // Looks in the cache root as well as in the application's own folder below it.
    return QDir(cacheHome.path()).entryList({QStringLiteral("*.part")}, QDir::Files) +
           QDir(cacheHome.path() + "/Quorvane/quorvane-tests")
               .entryList({QStringLiteral("*.part")}, QDir::Files);
  }

  QTemporaryDir cacheHome;
  OneAnswerServer server;
  FontSource source;
  const QByteArray font = fontBytes();
};

}  // namespace

TEST_F(UrduFontTest, ADownloadWithOrWithoutADeclaredLengthIsCachedAndRegistered) {
  for (const std::optional<qint64> declared :
       {std::optional<qint64>(font.size()), std::optional<qint64>()}) {
    SCOPED_TRACE(declared ? "declared" : "undeclared");
    // Removes the file cached by the first pass. Otherwise the second pass would load that file
    // and not ask the server.
    SetUp();
    server.response = OneAnswerServer::answer(200, font, declared);
    QList<std::optional<double>> progress;
    const auto watch = QObject::connect(&service(), &JameelFontService::progressChanged,
                                        [&](std::optional<double> p) { progress << p; });
    runTask(service().ensureDownloaded());
    QObject::disconnect(watch);
    EXPECT_TRUE(service().loaded());
    EXPECT_TRUE(cacheExists());
    EXPECT_EQ(service().progress(), std::nullopt);
    // At least three reports: 0.0 at the start, 1.0 when the download is complete, and then no
    // value, which means that no download is running.
    ASSERT_GE(progress.size(), 3);
    EXPECT_EQ(progress.first(), 0.0);
    EXPECT_EQ(progress.at(progress.size() - 2), 1.0);
    EXPECT_EQ(progress.last(), std::nullopt);
    EXPECT_TRUE(partFiles().isEmpty());
  }
}

TEST_F(UrduFontTest, RefusedDownloadsLeaveNoFileAndRegisterNothing) {
  QByteArray webFont = font;
  // Only the first four bytes change and the length stays right, so the size check passes and the
  // signature alone can cause the refusal.
  webFont.replace(0, 4, "wOFF");
  struct Case {
    const char* what;
    QByteArray response;
    std::optional<QByteArray> sha256;
  };
  // Each case breaks one thing. Without a declared length, a body one byte short or five bytes
  // long can be noticed only through the expected size. The redirect must not be followed, and the
  // last case is a good font with a digest of the right length but the wrong value.
  const Case cases[] = {
      {"not found", OneAnswerServer::answer(404, font, font.size()), {}},
      {"redirect",
       "HTTP/1.1 302 Found\r\nLocation: http://example.com/\r\nContent-Length: 0\r\n\r\n",
       {}},
      {"declared length longer than the body",
       OneAnswerServer::answer(200, font, font.size() + 10),
       {}},
      {"undeclared and short", OneAnswerServer::answer(200, font.left(font.size() - 1), {}), {}},
      {"undeclared and long", OneAnswerServer::answer(200, font + "extra", {}), {}},
      {"compressed web font signature", OneAnswerServer::answer(200, webFont, webFont.size()), {}},
      {"digest does not match", OneAnswerServer::answer(200, font, font.size()),
       QByteArray(64, 'a')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    // A copy, so that the digest of one case does not reach the next.
    FontSource withDigest = source;
    withDigest.sha256 = c.sha256;
    service().setSource(withDigest);
    server.response = c.response;
    runTask(service().ensureDownloaded());
    EXPECT_FALSE(service().loaded());
    EXPECT_FALSE(cacheExists());
    EXPECT_EQ(service().progress(), std::nullopt);
    EXPECT_TRUE(partFiles().isEmpty());
  }
}

TEST_F(UrduFontTest, AMatchingDigestIsAccepted) {
  source.sha256 = QCryptographicHash::hash(font, QCryptographicHash::Sha256).toHex();
  service().setSource(source);
  server.response = OneAnswerServer::answer(200, font, font.size());
  runTask(service().ensureDownloaded());
  EXPECT_TRUE(service().loaded());
}

TEST_F(UrduFontTest, OnlyHttpsOrLoopbackAddressesAreFetched) {
  // Plain http passes only for loopback hosts, by name or by IPv4 or IPv6 address. Other schemes
  // are refused even when the host is loopback.
  const struct {
    const char* url;
    bool allowed;
  } cases[] = {{"https://backend.example/api/storage/releases/f.ttf", true},
               {"http://127.0.0.1:9/f.ttf", true},
               {"http://localhost:9/f.ttf", true},
               {"http://[::1]:9/f.ttf", true},
               {"http://backend.example/f.ttf", false},
               {"ftp://127.0.0.1/f.ttf", false},
               {"file:///etc/passwd", false}};
  for (const auto& c : cases) {
    FontSource s;
    s.url = QUrl(c.url);
    EXPECT_EQ(s.isAllowedUrl(), c.allowed) << c.url;
  }
}

TEST_F(UrduFontTest, TheDefaultAddressIsTheReleasesBucketAndSettingsOverrideIt) {
  QSettings settings(cacheHome.path() + "/s.ini", QSettings::IniFormat);
  const FontSource defaults = FontSource::fromSettings(settings, QUrl("https://b.example"));
  EXPECT_EQ(defaults.url.toString(),
            "https://b.example/api/storage/releases/fonts/jameel-noori-nastaleeq.ttf");
  EXPECT_EQ(defaults.expectedSize, 10'784'980);
  // No digest is set by default, so the size and the signature are the checks that remain.
  EXPECT_EQ(defaults.sha256, std::nullopt);
  EXPECT_EQ(defaults.responseTimeout, std::chrono::seconds(90));
  EXPECT_EQ(defaults.bodyTimeout, std::chrono::seconds(300));
  settings.setValue(FontSource::kUrlSetting, "https://mirror.example/f.ttf");
  settings.setValue(FontSource::kSizeSetting, 1234);
  // Blanks are trimmed and letters lowered, because the computed hex digest is in lower case and
  // the two are compared as text.
  settings.setValue(FontSource::kSha256Setting, " ABCD ");
  const FontSource custom = FontSource::fromSettings(settings, QUrl("https://b.example"));
  EXPECT_EQ(custom.url.toString(), "https://mirror.example/f.ttf");
  EXPECT_EQ(custom.expectedSize, 1234);
  EXPECT_EQ(custom.sha256, QByteArray("abcd"));
}

TEST_F(UrduFontTest, ABadCacheFileIsDeletedAndOfflineModeOnlyReadsTheCache) {
  QByteArray webFont = font;
  webFont.replace(0, 4, "wOFF");
  QFile cache(JameelFontService::_cacheFile());
  ASSERT_TRUE(cache.open(QIODevice::WriteOnly));
  cache.write(webFont);
  cache.close();
  service().setOfflineCheck([] { return true; });
  // A good answer is ready on the server, so the zero request count shows that offline mode did
  // not ask for it, even after the bad cache file was deleted.
  server.response = OneAnswerServer::answer(200, font, font.size());
  runTask(service().ensureDownloaded());
  EXPECT_FALSE(cacheExists());
  EXPECT_FALSE(service().loaded());
  EXPECT_EQ(server.requests, 0);

  // The same path now holds a good font, which has to load with the service still offline.
  ASSERT_TRUE(cache.open(QIODevice::WriteOnly));
  cache.write(font);
  cache.close();
  runTask(service().ensureDownloaded());
  EXPECT_TRUE(service().loaded());
  EXPECT_EQ(server.requests, 0);
}

TEST_F(UrduFontTest, ASecondCallWhileOneRunsDoesNothing) {
  server.response = OneAnswerServer::answer(200, font, font.size());
  // Starts at the call and is still waiting for the server when the second call is made. That one
  // returns without a request of its own, and the first is then run to its end.
  QCoro::Task<> first = service().ensureDownloaded();
  runTask(service().ensureDownloaded());
  runTask(std::move(first));
  EXPECT_EQ(server.requests, 1);
  EXPECT_TRUE(service().loaded());
}
