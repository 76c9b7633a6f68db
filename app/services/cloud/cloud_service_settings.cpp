// The settings share of CloudService: the owner's one "user_settings" row.
#include <QJsonArray>

#include "core/latin1_text.h"
#include "services/backend/backend_client.h"
#include "services/cloud/cloud_refusal.h"
#include "services/cloud/cloud_service.h"
#include "services/cloud/session_view.h"

namespace {

using Latin1Text::s;

// Keeps a missing value apart from an empty text: it is sent as JSON null.
QJsonValue optionalValue(const std::optional<QString>& text) {
  return text ? QJsonValue(*text) : QJsonValue();
}

}  // namespace

// Returns whether the cloud stored the row; false is a normal answer, while a refusal raises.
QCoro::Task<bool> CloudService::pushSettings(QString ownerId, OwnerSettingsValues values) {
  // Values without a change time are stamped with the current moment, so they count as changed
  // now. The time is put into UTC before it goes into the row.
  const QJsonObject row = values.toRow(ownerId, values.changedAt.value_or(DateTime::now()).toUtc());
  if (!session_->isQRUser()) {
    QJsonArray rows;
    rows.append(row);
    // The upsert matches on owner_uid, in keeping with one settings row per owner. One row is
    // sent, so anything in the returned list means that row was not applied.
    const QStringList notApplied =
        co_await backend_->from(s("user_settings")).upsertListingNotApplied(rows, s("owner_uid"));
    co_return notApplied.isEmpty();
  }
  QJsonObject arguments;
  arguments.insert(s("p_owner_uid"), ownerId);
  arguments.insert(s("p_actor_user_id"), optionalValue(session_->qrTokenUserId()));
  arguments.insert(s("p_token"), optionalValue(session_->qrToken()));
  arguments.insert(s("p_settings"), row);
  const QJsonValue reply = co_await callProcedure(s("upsert_owner_settings"), arguments);
  // A reply that is no map has neither an "ok" nor a reason to read, so it is refused before
  // either is looked at.
  if (!reply.isObject()) throw CloudRefusal(s("upsert_owner_settings rejected: invalid_payload"));
  // A cloud that does not say whether it stored the row stored it.
  if (isOkReply(reply)) co_return reply.toObject().value(s("applied")).toBool(true);
  throw CloudRefusal::rejected(s("upsert_owner_settings"), reply.toObject().value(s("reason")),
                               s("null"));
}

// Owners read the table row directly and staff go through a procedure. No value means there are no
// settings to use, which callers have to handle on both paths.
QCoro::Task<std::optional<QJsonObject>> CloudService::pullSettings(QString ownerId) {
  if (!session_->isQRUser()) {
    std::optional<QJsonObject> row = co_await backend_->from(s("user_settings"))
                                         .select()
                                         .eq(s("owner_uid"), ownerId)
                                         .limit(1)
                                         .maybeSingle();
    co_return row;
  }
  QJsonObject arguments;
  arguments.insert(s("p_owner_uid"), ownerId);
  arguments.insert(s("p_token"), optionalValue(session_->qrToken()));
  arguments.insert(s("p_token_user_id"), optionalValue(session_->qrTokenUserId()));
  const QJsonValue reply = co_await callProcedure(s("pull_owner_settings"), arguments);
  // Here a reply that is no map counts as having no settings, whereas pushSettings raises on one.
  // An explicit refusal still raises below.
  if (!reply.isObject()) co_return std::nullopt;
  if (!isOkReply(reply)) {
    throw CloudRefusal::rejected(s("pull_owner_settings"), reply.toObject().value(s("reason")),
                                 s("unknown"));
  }
  const QJsonValue settings = reply.toObject().value(s("settings"));
  // An accepted reply may come without a settings map; that too is returned as no value rather
  // than as an empty row.
  if (!settings.isObject()) co_return std::nullopt;
  co_return settings.toObject();
}
