// /api/tables/<table> (reads, inserts and upserts, deletes) and /api/rpc/<name> (procedure calls),
// each in one transaction under the caller's role so that row-level security decides what is
// visible. Request options travel as query parameters: upsert=update|ignore with conflict=<cols>,
// returning=rows, single=true.
#include <QJsonArray>
#include <QJsonDocument>

#include "api.h"
#include "body_limits.h"
#include "rest_query.h"

namespace cloud {
namespace {

bool hasOption(const HttpRequest& request, const char* key, const char* value) {
  return request.queryValue(QString::fromLatin1(key)) == QLatin1String(value);
}

HttpReply runRows(PgConnection& connection, const Caller& caller, const SqlStatement& statement,
                  bool single, int okStatus) {
  const PgResult r = connection.exec(statement.sql.constData(), statement.params);
  if (!r.ok) return pgErrorReply(r, caller);
  if (r.rows.empty() || r.rows[0].size() < 2)
    return HttpReply{okStatus, "application/json", {}, {}};
  const QByteArray rows = r.rows[0][0].value_or("[]");
  const qlonglong count = r.rows[0][1].value_or("0").toLongLong();
  HttpReply reply{okStatus, "application/json", rows, {}};
  if (single) {
    if (count != 1) {
      return errorReply(406, codes::kNotOneRow, "Exactly one row was asked for",
                        QStringLiteral("The result contains %1 rows").arg(count));
    }
    reply.body = QJsonDocument(QJsonDocument::fromJson(rows).array().at(0).toObject())
                     .toJson(QJsonDocument::Compact);
  }
  if (r.rows[0].size() > 2 && r.rows[0][2])
    reply.headers.append(qMakePair(QByteArray("X-Server-Time"), *r.rows[0][2]));
  return reply;
}

// Rows of a write that newer-wins did not apply (the database notes those that differ from the
// stored row) are named in the answer, so the writer never takes them for stored: their count in
// a header, and their keys as the body when the stored rows were not asked for.
void tellRowsNotApplied(PgConnection& connection, const QString& table, bool returnRows,
                        HttpReply& reply) {
  const PgResult r = connection.exec(
      "SELECT (nullif(current_setting('quorvane.rows_not_applied', true), '')::jsonb -> $1)::text",
      {table.toUtf8()});
  if (!r.ok || !r.scalar()) return;
  const QJsonArray keys = QJsonDocument::fromJson(*r.scalar()).array();
  if (keys.isEmpty()) return;
  reply.headers.append(qMakePair(QByteArray("X-Rows-Not-Applied"), QByteArray::number(keys.size())));
  if (!returnRows) {
    reply.body = QJsonDocument(QJsonObject{{QStringLiteral("not_applied"), keys}})
                     .toJson(QJsonDocument::Compact);
  }
}

// A read: the server's time first (a later statement sees at least what it promises, so a
// cursor taken from it never skips a row), then the rows, written as JSON here.
HttpReply selectRows(PgConnection& connection, const Caller& caller, const Built& built,
                     bool single) {
  const PgResult time = connection.exec(
      "SELECT to_char(internal.safe_server_ts() AT TIME ZONE 'UTC', "
      "'YYYY-MM-DD\"T\"HH24:MI:SS.US\"Z\"')");
  if (!time.ok) return pgErrorReply(time, caller);
  QByteArray rows;
  qsizetype count = 0;
  const PgResult r = connection.exec(built.statement.sql.constData(), built.statement.params,
                                     [&](const PgTextRows& result) {
                                       rows = jsonArrayOfRows(built.jsonColumns, result);
                                       count = result.rowCount();
                                     });
  if (!r.ok) return pgErrorReply(r, caller);
  HttpReply reply{200, "application/json", std::move(rows), {}};
  if (single) {
    if (count != 1) {
      return errorReply(406, codes::kNotOneRow, "Exactly one row was asked for",
                        QStringLiteral("The result contains %1 rows").arg(count));
    }
    reply.body = reply.body.mid(1, reply.body.size() - 2);
  }
  if (const PgParam serverTime = time.scalar()) {
    reply.headers.append(qMakePair(QByteArray("X-Server-Time"), *serverTime));
  }
  return reply;
}

HttpReply table(const HttpRequest& request, const ApiContext& context, const Caller& caller,
                const QString& name, PgConnection& connection) {
  const CatalogueTable* t = context.catalogue->table(name);
  if (!t) {
    return errorReply(404, "42P01",
                      QStringLiteral("relation \"public.%1\" does not exist").arg(name));
  }
  // The public client key has no table rights at all; answer before reaching the database.
  if (caller.role != RequestRole::User) {
    return errorReply(401, "42501", QStringLiteral("permission denied for table %1").arg(name));
  }
  const bool returnRows = hasOption(request, "returning", "rows");
  Built built;
  int okStatus = 200;
  if (request.method == "GET" || request.method == "HEAD") {
    built = buildSelect(*t, request.query);
  } else if (request.method == "DELETE") {
    built = buildDelete(*t, request.query, returnRows);
    okStatus = returnRows ? 200 : 204;
  } else if (request.method == "POST") {
    if (auto refusal = bodyBeyondLimits(request.body, tableWriteLimits())) return *refusal;
    const QJsonDocument doc = QJsonDocument::fromJson(request.body);
    QJsonArray rows;
    if (doc.isArray()) {
      rows = doc.array();
    } else if (doc.isObject()) {
      rows.append(doc.object());
    } else {
      return errorReply(400, codes::kBadBody, "Body must be a JSON object or array");
    }
    if (rows.isEmpty()) return HttpReply{201, "application/json", returnRows ? "[]" : "", {}};
    const QString upsert = request.queryValue("upsert");
    Resolution resolution = Resolution::None;
    if (upsert == QLatin1String("update")) {
      resolution = Resolution::UpdateOnConflict;
    } else if (upsert == QLatin1String("ignore")) {
      resolution = Resolution::IgnoreConflict;
    } else if (!upsert.isEmpty()) {
      return errorReply(400, codes::kBadQuery, "upsert must be \"update\" or \"ignore\"");
    }
    built = buildUpsert(*t, request.query, rows, resolution, returnRows);
    okStatus = 201;
  } else {
    return errorReply(405, codes::kMethodNotAllowed, "Method not allowed");
  }
  if (built.error)
    return errorReply(built.error->httpStatus, built.error->code, built.error->message);
  const bool single = hasOption(request, "single", "true") && request.method == "GET";
  const HttpReply reply =
      inRequestTransaction(connection, caller, request.peer, [&](PgConnection& c) {
        if (!built.jsonColumns.empty()) return selectRows(c, caller, built, single);
        HttpReply r = runRows(c, caller, built.statement, single, okStatus);
        if (okStatus == 204 && r.status == 204) r.body.clear();
        if (okStatus == 201 && !returnRows && r.status == 201) r.body.clear();
        if (okStatus == 201 && r.status == 201) tellRowsNotApplied(c, name, returnRows, r);
        return r;
      });
  // A new one-time code that collided with one some tenant holds rolled its own count back with
  // the request; it still counts towards the owner's limit, or guessing codes would cost nothing.
  if (name == QLatin1String("qr_login_tokens") && reply.status == 409 &&
      reply.body.contains("qr_login_tokens_otp_hash_key")) {
    connection.exec("SELECT internal.note_otp_code_collision($1)", {caller.sub.toUtf8()});
  }
  return reply;
}

// Asks whether the staff session a procedure's arguments name is open ("t" when it is): the
// devices send it as p_token (p_payload.qr_token in a command) with p_actor_user_id and the owner.
PgResult askStaffSessionOpen(PgConnection& connection, const QJsonObject& args) {
  const QJsonValue owner =
      args.contains("p_owner_uid") ? args.value("p_owner_uid") : args.value("p_owner");
  const QJsonValue token = args.contains("p_token")
                               ? args.value("p_token")
                               : args.value("p_payload").toObject().value("qr_token");
  return connection.exec(
      "SELECT internal.staff_session_open($1, $2, $3)",
      {owner.toString().toUtf8(), args.value("p_actor_user_id").toString().toUtf8(),
       token.toString().toUtf8()});
}

HttpReply rpc(const HttpRequest& request, const ApiContext& context, const Caller& caller,
              const QString& name, PgConnection& connection) {
  if (!context.catalogue->procedures.contains(name)) {
    return errorReply(404, codes::kUnknownProcedure, QStringLiteral("No procedure %1").arg(name));
  }
  if (request.method != "POST") {
    return errorReply(405, codes::kMethodNotAllowed, "Method not allowed");
  }
  QByteArray args = request.body.trimmed();
  if (args.isEmpty()) args = "{}";
  if (auto refusal = bodyBeyondLimits(args, procedureBodyLimits(name))) return *refusal;
  const QJsonDocument doc = QJsonDocument::fromJson(args);
  if (!doc.isObject()) return errorReply(400, codes::kBadBody, "Body must be a JSON object");
  // Beyond a few KiB, the public client key alone is not enough: the body must come with an open
  // staff session, checked before the database parses the body.
  const std::optional<HttpReply> anonymousRefusal =
      caller.role == RequestRole::Anonymous ? bodyBeyondLimits(args, fewArgumentLimits())
                                            : std::nullopt;
  const QByteArray sql = "SELECT public." + quoteIdent(name) + "($1::jsonb)::text";
  return inRequestTransaction(connection, caller, request.peer, [&](PgConnection& c) {
    if (anonymousRefusal) {
      // A database that cannot answer is not a closed session: the device tries again later.
      const PgResult open = askStaffSessionOpen(c, doc.object());
      if (!open.ok) return pgErrorReply(open, caller);
      if (open.scalar() != QByteArray("t")) return *anonymousRefusal;
    }
    const PgResult r = c.exec(sql.constData(), {doc.toJson(QJsonDocument::Compact)});
    if (!r.ok) return pgErrorReply(r, caller);
    return HttpReply{200, "application/json", r.scalar().value_or("null"), {}};
  });
}

}  // namespace

HttpReply handleTables(const HttpRequest& request, const ApiContext& context,
                       PgConnection& connection) {
  const auto caller = identifyCaller(request, context);
  if (!caller) return errorReply(401, codes::kNotSignedIn, "A valid client key or token is needed");
  const QString name = request.path.mid(QStringLiteral("/api/tables/").size());
  if (name.isEmpty() || name.contains('/')) return errorReply(404, codes::kNotFound, "Not found");
  return table(request, context, *caller, name, connection);
}

HttpReply handleRpc(const HttpRequest& request, const ApiContext& context,
                    PgConnection& connection) {
  const auto caller = identifyCaller(request, context);
  if (!caller) return errorReply(401, codes::kNotSignedIn, "A valid client key or token is needed");
  const QString name = request.path.mid(QStringLiteral("/api/rpc/").size());
  if (name.isEmpty() || name.contains('/')) return errorReply(404, codes::kNotFound, "Not found");
  return rpc(request, context, *caller, name, connection);
}

}  // namespace cloud
