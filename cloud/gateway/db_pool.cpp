#include "db_pool.h"

#include <QMetaObject>

namespace cloud {
namespace {

// One connection per worker thread, made on first use and closed when the thread ends.
PgConnection& threadConnection(const QByteArray& connInfo) {
  thread_local std::unique_ptr<PgConnection> connection;
  if (!connection) connection = std::make_unique<PgConnection>(connInfo);
  return *connection;
}

}  // namespace

DbPool::DbPool(QByteArray connInfo, int size, QObject* parent)
    : QObject(parent), connInfo_(std::move(connInfo)) {
  pool_.setMaxThreadCount(size);
  pool_.setExpiryTimeout(-1);
}

DbPool::~DbPool() { pool_.waitForDone(); }

void DbPool::submit(std::function<void(PgConnection&)> work, std::function<void()> done) {
  // The destructor waits for every task, so this outlives them.
  const QByteArray info = connInfo_;
  pool_.start([this, info, work = std::move(work), done = std::move(done)]() mutable {
    PgConnection& connection = threadConnection(info);
    connection.beginWork();
    work(connection);
    if (connection.outgrown()) connection.close();
    QMetaObject::invokeMethod(
        this, [done = std::move(done)] { done(); }, Qt::QueuedConnection);
  });
}

}  // namespace cloud
