/*
 * Runs parameterised statements on one libpq connection that is opened on demand and replaced when
 * it breaks. A unit of work starts with beginWork, which resets the byte count and arms a single
 * retry; exec then goes through execOnce, which connects if needed, sends the statement and either
 * copies the rows or hands them to a reader. A null conn_ is the shared sign that the connection
 * is gone: exec reads it to decide on the retry, and ensureConnected opens a new one.
 */
#include "pg_connection.h"

#include <libpq-fe.h>

#include <memory>
#include <utility>

namespace cloud {
namespace {

// A unit of work whose parameters pass this many bytes counts as large. The bulk calls of the
// devices pass it now and then; ordinary reads and writes never do.
constexpr qint64 kLargeWorkBytes = 256 * 1024;
constexpr int kWorksPerConnection = 10'000;

}  // namespace

PgConnection::PgConnection(QByteArray connInfo) : connInfo_(std::move(connInfo)) {}

PgConnection::~PgConnection() {
  if (conn_) PQfinish(conn_);
}

// Blocks while connecting. The work count restarts with the new connection, since it measures the
// use of one server process.
bool PgConnection::ensureConnected() {
  if (conn_ && PQstatus(conn_) == CONNECTION_OK) return true;
  if (conn_) PQfinish(conn_);
  conn_ = PQconnectdb(connInfo_.constData());
  worksOnConnection_ = 0;
  if (PQstatus(conn_) != CONNECTION_OK) {
    // The text belongs to the connection object, so it is copied before PQfinish frees it.
    lastError_ = QString::fromUtf8(PQerrorMessage(conn_)).trimmed();
    PQfinish(conn_);
    conn_ = nullptr;
    return false;
  }
  return true;
}

bool PgConnection::outgrown() const {
  return bytesSentThisWork_ >= kLargeWorkBytes || worksOnConnection_ >= kWorksPerConnection;
}

void PgConnection::close() {
  if (conn_) PQfinish(conn_);
  conn_ = nullptr;
}

void PgConnection::beginWork() {
  firstOfWork_ = true;
  bytesSentThisWork_ = 0;
  ++worksOnConnection_;
  // Reading what waits on an idle connection costs no round trip; a server that has gone
  // left an error and the end of the stream there.
  if (conn_ && (!PQconsumeInput(conn_) || PQstatus(conn_) != CONNECTION_OK)) {
    PQfinish(conn_);
    conn_ = nullptr;
  }
}

int PgTextRows::rowCount() const { return PQntuples(result_); }

int PgTextRows::columnCount() const { return PQnfields(result_); }

std::optional<QByteArrayView> PgTextRows::value(int row, int column) const {
  if (PQgetisnull(result_, row, column)) return std::nullopt;
  // The view points into the result's own memory, so it ends with PQclear.
  return QByteArrayView(PQgetvalue(result_, row, column), PQgetlength(result_, row, column));
}

PgResult PgConnection::exec(const char* sql, const std::vector<PgParam>& params) {
  return exec(sql, params, {});
}

PgResult PgConnection::exec(const char* sql, const std::vector<PgParam>& params,
                            const RowsReader& readRows) {
  // The flag is used up by the first statement, whatever its outcome. With no connection yet,
  // execOnce opens a fresh one, and a failure there is not retried.
  const bool retryable = std::exchange(firstOfWork_, false) && conn_ != nullptr;
  PgResult out = execOnce(sql, params, readRows);
  // An SQL error on a healthy connection leaves conn_ set and is not repeated; a lost connection
  // clears it.
  if (!out.ok && retryable && conn_ == nullptr) out = execOnce(sql, params, readRows);
  return out;
}

PgResult PgConnection::execOnce(const char* sql, const std::vector<PgParam>& params,
                                const RowsReader& readRows) {
  PgResult out;
  if (!ensureConnected()) {
    out.sqlState = "08006";
    out.message = lastError_;
    return out;
  }
  std::vector<const char*> values;
  values.reserve(params.size());
  for (const auto& p : params) {
    // A null pointer sends SQL NULL; the others point into params, which outlives the call.
    values.push_back(p ? p->constData() : nullptr);
    if (p) bytesSentThisWork_ += p->size();
  }
  const std::unique_ptr<PGresult, void (*)(PGresult*)> result(
      PQexecParams(conn_, sql, int(params.size()), nullptr, values.data(), nullptr, nullptr, 0),
      &PQclear);
  PGresult* res = result.get();
  const ExecStatusType status = PQresultStatus(res);
  out.ok = status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK;
  if (out.ok && readRows) {
    readRows(PgTextRows(res));
  } else if (out.ok) {
    const int n = PQntuples(res);
    const int m = PQnfields(res);
    out.rows.reserve(n);
    for (int r = 0; r < n; ++r) {
      std::vector<PgParam> row;
      row.reserve(m);
      for (int c = 0; c < m; ++c) {
        if (PQgetisnull(res, r, c)) {
          row.emplace_back();
        } else {
          row.emplace_back(QByteArray(PQgetvalue(res, r, c), PQgetlength(res, r, c)));
        }
      }
      out.rows.push_back(std::move(row));
    }
  } else {
    // Errors raised by libpq itself, such as a lost connection, carry no SQLSTATE and get 08006.
    const char* state = PQresultErrorField(res, PG_DIAG_SQLSTATE);
    out.sqlState = state ? QByteArray(state) : QByteArray("08006");
    const char* msg = PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY);
    out.message = QString::fromUtf8(msg ? msg : PQerrorMessage(conn_)).trimmed();
    if (const char* d = PQresultErrorField(res, PG_DIAG_MESSAGE_DETAIL)) {
      out.detail = QString::fromUtf8(d);
    }
    if (const char* h = PQresultErrorField(res, PG_DIAG_MESSAGE_HINT))
      out.hint = QString::fromUtf8(h);
  }
  // Comes after the messages are read, because PQerrorMessage needs conn_.
  if (!out.ok && PQstatus(conn_) != CONNECTION_OK) {
    PQfinish(conn_);
    conn_ = nullptr;
  }
  return out;
}

}  // namespace cloud
