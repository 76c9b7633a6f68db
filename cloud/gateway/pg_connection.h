// A thin owner of one libpq connection with parameterised text-format queries.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

struct pg_conn;
struct pg_result;

namespace cloud {

using PgParam = std::optional<QByteArray>;

struct PgResult {
  bool ok = false;
  std::vector<std::vector<PgParam>> rows;
  QByteArray sqlState;  // "08006" stands for a lost connection
  QString message;
  QString detail;
  QString hint;

  // The first column of the first row, or an empty value.
  PgParam scalar() const { return rows.empty() || rows[0].empty() ? PgParam{} : rows[0][0]; }
};

// The text values of a successful result, read in place: no value is copied. Valid only inside
// the reader that is given it.
class PgTextRows {
 public:
  explicit PgTextRows(const pg_result* result) : result_(result) {}
  int rowCount() const;
  int columnCount() const;
  // None for a null.
  std::optional<QByteArrayView> value(int row, int column) const;

 private:
  const pg_result* result_;
};

class PgConnection {
 public:
  explicit PgConnection(QByteArray connInfo);
  ~PgConnection();
  PgConnection(const PgConnection&) = delete;
  PgConnection& operator=(const PgConnection&) = delete;

  // Connects (again) when there is no healthy connection; false when that fails.
  bool ensureConnected();
  // Marks the start of one unit of work (one request). A connection the server has closed
  // meanwhile (a restart, an administrator's termination) is noticed here or at the work's
  // first statement, and that statement is run once more on a new connection: nothing of the
  // work has reached the database yet.
  void beginWork();
  QString lastError() const { return lastError_; }
  // Whether the server process behind this connection should be replaced once the current
  // unit of work is done. A backend keeps the memory it grew to for a large body (the database
  // makes many times the body's bytes of it) long after the call, so one that was handed a
  // large body is let go; one that served very many units is let go as well, for what its
  // caches gather. Both are counted here at no cost, with no query to the server.
  bool outgrown() const;
  // Ends the connection; the next statement opens a new one.
  void close();
  PgResult exec(const char* sql, const std::vector<PgParam>& params = {});
  // The same, handing a successful result's rows to `readRows` in place instead of copying
  // them into the PgResult, whose rows stay empty.
  using RowsReader = std::function<void(const PgTextRows&)>;
  PgResult exec(const char* sql, const std::vector<PgParam>& params, const RowsReader& readRows);
  pg_conn* raw() { return conn_; }

 private:
  QByteArray connInfo_;
  PgResult execOnce(const char* sql, const std::vector<PgParam>& params,
                    const RowsReader& readRows);

  pg_conn* conn_ = nullptr;
  QString lastError_;
  bool firstOfWork_ = false;
  qint64 bytesSentThisWork_ = 0;
  int worksOnConnection_ = 0;
};

}  // namespace cloud
