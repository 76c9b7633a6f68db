#include "single_instance.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QLocalSocket>

namespace {
constexpr int kWaitMs = 2000;
}

SingleInstance::SingleInstance(const QString& dataFolder)
    : folder_(dataFolder), lock_(dataFolder + QStringLiteral("/quorvane.lock")) {
  // A lock whose process is gone is stale at once; a live holder never goes stale by age.
  lock_.setStaleLockTime(0);
}

SingleInstance::~SingleInstance() {
  server_.close();
  lock_.unlock();
}

QString SingleInstance::serverNameFor(const QString& dataFolder) {
  const QByteArray hash = QCryptographicHash::hash(QDir(dataFolder).absolutePath().toUtf8(),
                                                   QCryptographicHash::Sha256);
  return QStringLiteral("quorvane-") + QString::fromLatin1(hash.toHex().left(24));
}

bool SingleInstance::claim(const QStringList& arguments) {
  QDir().mkpath(folder_);
  const QString name = serverNameFor(folder_);
  const bool first = lock_.tryLock(0);
  if (!first && lock_.error() != QLockFile::LockFailedError) {
    // The folder cannot hold a lock (unwritable, missing): nobody else can serve it either, so
    // this process goes on and start-up reports what is wrong with the folder.
    return true;
  }
  if (first) {
    // A crashed first process may have left its socket file behind.
    QLocalServer::removeServer(name);
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::acceptConnection);
    server_.listen(name);
    return true;
  }
  QLocalSocket socket;
  socket.connectToServer(name);
  if (socket.waitForConnected(kWaitMs)) {
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out << arguments;
    socket.write(payload);
    socket.waitForBytesWritten(kWaitMs);
    socket.disconnectFromServer();
  }
  return false;
}

void SingleInstance::acceptConnection() {
  while (QLocalSocket* socket = server_.nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      // The whole list arrives in one small write; a partial read waits for more.
      QDataStream in(socket);
      in.startTransaction();
      QStringList arguments;
      in >> arguments;
      if (!in.commitTransaction()) return;
      Q_EMIT argumentsReceived(arguments);
    });
  }
}
