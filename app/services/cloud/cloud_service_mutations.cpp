// Sends the outbox's business-mutation commands to the cloud and reads what it answers.
#include "services/cloud/cloud_service.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>

#include "core/errors.h"
#include "services/backend/backend_errors.h"
#include "services/backend/transient_failure.h"
#include "services/cloud/business_mutation_replay_exception.h"
#include "services/cloud/session_view.h"

namespace {

// Text that is not valid JSON, or whose top level is not an object, gives an empty object and no
// error.
QJsonObject decodedObject(const QString& json) {
  return QJsonDocument::fromJson(json.toUtf8()).object();
}

QString textOr(const QJsonValue& value, const QString& fallback) {
  if (value.isUndefined() || value.isNull()) return fallback;
  if (value.isString()) return value.toString();
  // QJsonDocument holds only an array or object at its top level, so a bare value is wrapped first
  // and the brackets are cut off again: 42 becomes "[42]", then "42]", then "42".
  return QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact))
      .mid(1)
      .chopped(1);
}

}  // namespace

QCoro::Task<QStringList> CloudService::pushBusinessMutations(
    QList<BusinessMutationOutbox> rows, std::function<void(const QString&)> beforeSend) {
  // Commands are sent one at a time in outbox order, and the first failure ends the run, so a
  // later command never overtakes an earlier one. Sorting touches only this method's own copy.
  std::sort(rows.begin(), rows.end(),
            [](const BusinessMutationOutbox& a, const BusinessMutationOutbox& b) {
              return BusinessMutationOutbox::fifoCompare(a, b) < 0;
            });
  QStringList applied;
  // Read once, so all commands of a run carry the same token even if the session changes while a
  // call is pending.
  const std::optional<QString> token = session_->qrToken();
  for (const BusinessMutationOutbox& row : rows) {
    QJsonObject payload = decodedObject(row.payloadJson);
    // The token is added only here, on the way out; the row never holds it.
    if (token && !token->isEmpty()) payload.insert(QStringLiteral("qr_token"), *token);
    QJsonObject arguments{
        {QStringLiteral("p_uuid"), row.commandUuid},
        {QStringLiteral("p_owner"), row.ownerUid},
        {QStringLiteral("p_actor_user_id"), row.actorUid},
        {QStringLiteral("p_kind"), row.commandType},
        {QStringLiteral("p_payload"), payload},
        {QStringLiteral("p_base_revision"), decodedObject(row.baseRevisionsJson)}};
    // Called before the request goes out, so the caller can note the command as sent even if no
    // answer ever arrives.
    if (beforeSend) beforeSend(row.commandUuid);
    QJsonValue reply;
    try {
      reply = co_await callProcedure(QStringLiteral("apply_mutation"), std::move(arguments));
    } catch (const DatabaseError& e) {
      // A transient failure leaves open whether the command took effect, so it is reported as
      // unanswered; any other database error is a definite rejection.
      if (TransientFailure::isTransient(e)) {
        throw BusinessMutationReplayException::unanswered(row.commandUuid, e.message(), applied);
      }
      throw BusinessMutationReplayException(row.commandUuid, QStringLiteral("rejected"),
                                            e.message(), applied);
    } catch (const BackendError& e) {
      // No answer, or one that cannot be read: whether the cloud applied the row is unknown.
      throw BusinessMutationReplayException::unanswered(row.commandUuid, e.message(), applied);
    }
    if (!reply.isObject()) {
      throw BusinessMutationReplayException::unanswered(
          row.commandUuid, QStringLiteral("invalid response"), applied);
    }
    const QJsonObject answer = reply.toObject();
    // With commands A, B and C where B is refused, the exception names B and lists A as applied; C
    // is never sent.
    if (answer.value(QStringLiteral("ok")) != QJsonValue(true)) {
      throw BusinessMutationReplayException(
          row.commandUuid,
          textOr(answer.value(QStringLiteral("status")), QStringLiteral("rejected")),
          textOr(answer.value(QStringLiteral("reason")), QStringLiteral("unknown")), applied);
    }
    applied.append(row.commandUuid);
  }
  co_return applied;
}

QCoro::Task<QStringList> CloudService::processedCommandUuids(QString ownerUid,
                                                             QStringList commandUuids) {
  // The procedure takes a few hundred ids a call.
  constexpr qsizetype kPerCall = 100;
  QStringList processed;
  // 250 ids make three calls of 100, 100 and 50, as mid() stops at the end of the list. An empty
  // list makes none.
  for (qsizetype start = 0; start < commandUuids.size(); start += kPerCall) {
    const QJsonObject arguments{{QStringLiteral("p_owner"), ownerUid},
                                {QStringLiteral("p_command_uuids"),
                                 QJsonArray::fromStringList(commandUuids.mid(start, kPerCall))}};
    const QJsonValue reply =
        co_await callAccessProcedure(QStringLiteral("processed_command_uuids"), arguments);
    const QJsonObject answer = reply.toObject();
    // The array is required as well as ok, so a reply without it is not mistaken for "none
    // processed". A failure in a later call discards what earlier calls returned.
    if (answer.value(QStringLiteral("ok")) != QJsonValue(true) ||
        !answer.value(QStringLiteral("processed")).isArray()) {
      throw StateError(QStringLiteral("processed_command_uuids refused: ") +
                       textOr(answer.value(QStringLiteral("reason")), QStringLiteral("no answer")));
    }
    for (const QJsonValue& uuid : answer.value(QStringLiteral("processed")).toArray()) {
      processed.append(uuid.toString());
    }
  }
  co_return processed;
}
