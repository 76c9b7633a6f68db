// Where the stamp picture may come from, against a loopback server.
#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>
#include <QBuffer>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryFile>

#include "services/stamp_image_loader.h"

namespace {

// A plain red square compresses to very little, while noise hardly compresses: 64 x 64 pixels with
// three random bytes each hold about 12 KB, well above the 4000-byte cap used below. The fixed
// seed gives the same picture on each run.
QByteArray pngOf(int side, bool noisy) {
  QImage image(side, side, QImage::Format_ARGB32);
  image.fill(Qt::red);
  if (noisy) {
    QRandomGenerator random(7);
    for (int y = 0; y < side; ++y) {
      // Setting the top byte makes each pixel opaque, so only the three colour channels are
      // random.
      for (int x = 0; x < side; ++x) image.setPixel(x, y, random.generate() | 0xFF000000u);
    }
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// Each header line in extra must bring its own CRLF, because the blank line that ends the headers
// is added right after it.
QByteArray httpResponse(int status, const QByteArray& body, const QByteArray& extra = {}) {
  return "HTTP/1.1 " + QByteArray::number(status) +
         " X\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n" +
         extra + "\r\n" + body;
}

// Answers each path with a canned response; a path without one gets no answer at all.
class CannedServer {
 public:
  CannedServer() {
    // Without a port argument the system picks a free one, which is why origin() asks the server
    // for it.
    server_.listen(QHostAddress::LocalHost);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
          // A request may arrive in pieces, so they are gathered per socket until the blank line
          // that ends the headers.
          buffers_[socket] += socket->readAll();
          const QByteArray& request = buffers_[socket];
          if (!request.contains("\r\n\r\n")) return;
          // The request line reads like "GET /ok.png HTTP/1.1", so the second word is the path.
          const QByteArray path = request.split(' ').value(1);
          // The path is recorded before the lookup, so a request that gets no answer still shows
          // up in requests().
          requests_.append(path);
          if (responses_.contains(path)) socket->write(responses_.value(path));
        });
      }
    });
  }
  QUrl origin() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()));
  }
  QString url(const QString& path) const { return origin().toString() + path; }
  void answer(const QByteArray& path, QByteArray response) { responses_.insert(path, response); }
  const QList<QByteArray>& requests() const { return requests_; }

 private:
  QTcpServer server_;
  QHash<QTcpSocket*, QByteArray> buffers_;
  QHash<QByteArray, QByteArray> responses_;
  QList<QByteArray> requests_;
};

QByteArray load(const QString& path, const StampSourceLimits& limits) {
  // waitFor runs an event loop until the task ends, which lets the server on this same thread
  // accept and answer meanwhile.
  return QCoro::waitFor(loadStampBytes(path, limits));
}

TEST(StampLoader, WebAddressesOnTheBackendOrigin) {
  CannedServer server;
  const QByteArray png = pngOf(8, false);
  const QByteArray big = pngOf(64, true);
  // Without this the over_the_cap case could be refused for some other reason than its size.
  ASSERT_GT(big.size(), 4000);
  server.answer("/ok.png", httpResponse(200, png));
  // The body is a valid picture, so only the status can cause the refusal.
  server.answer("/missing.png", httpResponse(404, png));
  server.answer("/moved.png", httpResponse(302, "", "Location: /ok.png\r\n"));
  server.answer("/big.png", httpResponse(200, big));
  server.answer("/text", httpResponse(200, "not a picture"));
  const StampSourceLimits limits{.allowedOrigin = server.origin(),
                                 .timeout = std::chrono::milliseconds(2000),
                                 .maxBytes = 4000};

  // The spaces around the address must be trimmed before it is compared and fetched.
  EXPECT_EQ(load("  " + server.url("/ok.png") + " ", limits), png);
  // The last three addresses each differ from the allowed origin in one part only: host name, port
  // or scheme. Even localhost is refused, since the origin is spelled 127.0.0.1.
  const struct {
    const char* id;
    QString path;
  } refused[] = {
      {"not_found", server.url("/missing.png")},
      {"redirect", server.url("/moved.png")},
      {"over_the_cap", server.url("/big.png")},
      {"not_an_image", server.url("/text")},
      {"other_host", QStringLiteral("http://localhost:%1/ok.png").arg(server.origin().port())},
      {"other_port", QStringLiteral("http://127.0.0.1:%1/ok.png").arg(server.origin().port() + 1)},
      {"other_scheme", QStringLiteral("https://127.0.0.1:%1/ok.png").arg(server.origin().port())},
  };
  for (const auto& c : refused) EXPECT_TRUE(load(c.path, limits).isEmpty()) << c.id;
  // The redirect was not followed, and nothing off the origin was asked for.
  EXPECT_EQ(server.requests().count("/ok.png"), 1);
}

TEST(StampLoader, ASilentServerTimesOut) {
  CannedServer server;
  QElapsedTimer timer;
  timer.start();
  EXPECT_TRUE(load(server.url("/silent"),
                   {.allowedOrigin = server.origin(), .timeout = std::chrono::milliseconds(200)})
                  .isEmpty());
  // The bound is far above the 200 ms limit, so a slow machine does not fail the test, but an
  // endless wait does.
  EXPECT_LT(timer.elapsed(), 5000);
  // Exactly one entry also shows that the load was not tried again after the timeout.
  EXPECT_EQ(server.requests(), QList<QByteArray>({"/silent"}));
}

TEST(StampLoader, DataUrlsAndOtherPaths) {
  const QByteArray png = pngOf(8, false);
  const QByteArray big = pngOf(64, true);
  const StampSourceLimits limits{.maxBytes = 4000};
  QTemporaryFile file;
  ASSERT_TRUE(file.open());
  file.write(png);
  // The picture has to be on disk before its path is tried: local_file and file_url then name a
  // readable PNG, and their refusal comes from the kind of path, not from the content.
  file.flush();

  EXPECT_EQ(load("data:image/png;base64," + png.toBase64(), limits), png);
  // The oversized entry holds a real picture above the cap, while the text/plain one decodes well
  // but is no picture, so size and content are checked apart from the base64 decoding.
  const struct {
    const char* id;
    QString path;
  } refused[] = {
      {"comma_alone", "data:image/png;base64,"},
      {"empty", ""},
      {"blank", "   "},
      {"oversized", "data:image/png;base64," + big.toBase64()},
      {"bad_base64", "data:image/png;base64,@@@@"},
      {"not_an_image", "data:text/plain;base64," + QByteArray("hello").toBase64()},
      {"local_file", file.fileName()},
      {"file_url", "file://" + file.fileName()},
      {"asset_escape", "assets/../secret.png"},
      {"asset_backslash", "assets\\x.png"},
      {"missing_asset", "assets/none.png"},
  };
  for (const auto& c : refused) EXPECT_TRUE(load(c.path, limits).isEmpty()) << c.id;
}

}  // namespace
