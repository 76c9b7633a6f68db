// A small pool of worker threads, each with its own database connection, so that one slow
// query never stalls the event loop or other clients. Results come back on the caller's thread.
#pragma once

#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <functional>
#include <memory>

#include "pg_connection.h"

namespace cloud {

class DbPool : public QObject {
 public:
  DbPool(QByteArray connInfo, int size, QObject* parent = nullptr);
  ~DbPool() override;

  // Runs work on a worker with its connection, then done(result) on this object's thread.
  template <typename T>
  void run(std::function<T(PgConnection&)> work, std::function<void(T)> done) {
    auto result = std::make_shared<T>();
    submit([work = std::move(work), result](PgConnection& c) { *result = work(c); },
           [done = std::move(done), result] { done(std::move(*result)); });
  }

  void waitForDone() { pool_.waitForDone(); }

 private:
  void submit(std::function<void(PgConnection&)> work, std::function<void()> done);

  QByteArray connInfo_;
  QThreadPool pool_;
};

}  // namespace cloud
