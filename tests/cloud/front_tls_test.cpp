// The front's TLS as a client and a local process meet it: TLS 1.2 suites with authenticated
// encryption only, and a private key that the processes serving clients cannot read.
#include <gtest/gtest.h>

#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSslCipher>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QUrl>

#include "cloud_test_env.h"

using namespace cloudtest;

namespace {

QUrl httpsFront() {
  QFile file(Backend::folder() + "/gateway.https.url");
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QUrl(QString::fromUtf8(file.readAll()).trimmed());
}

// Whether a TLS 1.2 handshake offering only this suite completes.
bool handshakeWith(const QString& suite) {
  const QUrl front = httpsFront();
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  tls.setProtocol(QSsl::TlsV1_2);
  tls.setPeerVerifyMode(QSslSocket::VerifyNone);
  const QSslCipher cipher(suite);
  EXPECT_FALSE(cipher.isNull()) << "this client cannot offer " << qPrintable(suite);
  tls.setCiphers({cipher});
  QSslSocket socket;
  socket.setSslConfiguration(tls);
  socket.connectToHostEncrypted(front.host(), quint16(front.port()));
  const bool encrypted = socket.waitForEncrypted(10000);
  socket.abort();
  return encrypted;
}

// The real and effective user of a process, from /proc.
uint userOf(qint64 pid) {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return uint(-1);
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("Uid:")) return line.mid(4).simplified().split(' ').value(1).toUInt();
  }
  return uint(-1);
}

// The processes whose parent is the given one.
QList<qint64> childrenOf(qint64 parent) {
  QList<qint64> children;
  for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
    bool isPid = false;
    const qint64 pid = entry.toLongLong(&isPid);
    if (!isPid) continue;
    QFile stat("/proc/" + entry + "/stat");
    if (!stat.open(QIODevice::ReadOnly)) continue;
    const QByteArray text = stat.readAll();
    // "pid (name) state ppid ...": the name may hold spaces, so read after its closing bracket.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.value(1).toLongLong() == parent) children << pid;
  }
  return children;
}

}  // namespace

TEST(FrontTls, Tls12OffersAuthenticatedEncryptionOnly) {
  ASSERT_TRUE(httpsFront().isValid());
  struct Case {
    const char* suite;
    bool accepted;
  };
  const Case cases[] = {
      {"ECDHE-ECDSA-AES128-GCM-SHA256", true}, {"ECDHE-ECDSA-AES256-GCM-SHA384", true},
      {"ECDHE-ECDSA-CHACHA20-POLY1305", true}, {"ECDHE-ECDSA-AES128-SHA", false},
      {"ECDHE-ECDSA-AES256-SHA", false},       {"ECDHE-ECDSA-AES128-SHA256", false},
      {"ECDHE-ECDSA-AES256-SHA384", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.suite);
    EXPECT_EQ(handshakeWith(QString::fromLatin1(c.suite)), c.accepted);
  }
}

// The key is its owner's alone, and the nginx workers, which serve clients, run as someone else
// when the front was started as root: whatever runs as their user cannot read it.
TEST(FrontTls, ThePrivateKeyIsNotReadableByTheWorkers) {
  const QFileInfo key(Backend::folder() + "/nginx/tls/front.key");
  ASSERT_TRUE(key.exists());
  EXPECT_FALSE(key.permissions() &
               (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther));
  if (::geteuid() != 0) GTEST_SKIP() << "the front runs as one user when not started as root";
  QFile pidFile(Backend::folder() + "/nginx/nginx.pid");
  ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
  const qint64 master = pidFile.readAll().trimmed().toLongLong();
  const QList<qint64> workers = childrenOf(master);
  ASSERT_FALSE(workers.isEmpty());
  for (const qint64 worker : workers) {
    SCOPED_TRACE(worker);
    EXPECT_NE(userOf(worker), key.ownerId());
  }
  EXPECT_EQ(userOf(master), key.ownerId());
}
