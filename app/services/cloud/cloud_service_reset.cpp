// The reset share of CloudService: deleting an owner's cloud data, the reset marker, and the
// question whether an owner has any data at all.
#include <QJsonArray>
#include <exception>
#include <vector>

#include "core/latin1_text.h"
#include "services/backend/backend_client.h"
#include "services/cloud/cloud_refusal.h"
#include "services/cloud/cloud_service.h"
#include "services/cloud/session_view.h"
#include "services/cloud/sync_log.h"

namespace {

using Latin1Text::s;

// Runs every task to its end, then raises the first failure in list order.
template <class T>
QCoro::Task<QList<T>> awaitAll(std::vector<QCoro::Task<T>> tasks) {
  // Results follow the order of the tasks, not the order in which they finish. A QCoro task starts
  // running when it is created, so the work is already under way and this loop only collects it.
  QList<T> results;
  std::exception_ptr firstError;
  for (QCoro::Task<T>& task : tasks) {
    try {
      results.append(co_await std::move(task));
    } catch (...) {
      // The error is kept while the loop goes on, so no task is left running with its result
      // unobserved. If the second and third tasks fail, the second's error is raised and the
      // third's is dropped.
      if (!firstError) firstError = std::current_exception();
    }
  }
  if (firstError) std::rethrow_exception(firstError);
  co_return results;
}

// Table and owner are copied into the coroutine, so the caller's strings may go away while it
// runs; the backend is a reference and has to outlive it.
QCoro::Task<QJsonArray> deleteOwnerRows(BackendClient& backend, QString table, QString ownerId) {
  co_return co_await backend.from(table).eq(s("owner_uid"), ownerId).remove();
}

// Each delete starts as it is put in the vector, so the tables of one call have no order among
// them. Tables that depend on each other belong in separate calls. If one delete fails the others
// still finish before the error is raised.
QCoro::Task<> deleteTogether(BackendClient& backend, QStringList tables, QString ownerId) {
  std::vector<QCoro::Task<QJsonArray>> deletes;
  for (const QString& table : tables) deletes.push_back(deleteOwnerRows(backend, table, ownerId));
  co_await awaitAll(std::move(deletes));
}

// Serves both as the request limit and as the test for the last page in _deleteStampObjects, so
// the two cannot drift apart.
const int kStampListPage = 100;

}  // namespace

// Runs in four stages, each finished before the next begins: stamp images, staff rows, business
// rows, access rows. An error in a table stage is raised and the later stages do not run, while
// rows already deleted stay deleted. A failure with the images is logged and does not stop the
// rest.
QCoro::Task<> CloudService::deleteAllUserData(QString ownerId) {
  // Lists kept in locals: GCC 12 cannot hold a braced list across a suspension.
  const QStringList staffRows{s("employee_salary_months"), s("attendance_records")};
  // These go together with no order among them. "employees" is here while salary months and
  // attendance are in the earlier stage, so those rows are gone before their employees.
  const QStringList businessRows{s("parties"),
                                 s("customers"),
                                 s("items"),
                                 s("purchases"),
                                 s("sales"),
                                 s("payments"),
                                 s("factory_expenses"),
                                 s("customer_payment_entries"),
                                 s("employees"),
                                 s("stock_movements"),
                                 s("stock_batches"),
                                 s("item_edit_history"),
                                 s("party_balance_entries"),
                                 s("user_settings"),
                                 s("processed_commands"),
                                 s("business_mutations")};
  // The access rows one after another, dependants first.
  const QStringList accessRows{s("role_permissions"),
                               s("user_permission_overrides"),
                               s("qr_login_tokens"),
                               s("app_users"),
                               s("roles"),
                               s("permissions")};
  co_await _deleteStampObjects(ownerId);
  co_await deleteTogether(*backend_, staffRows, ownerId);
  co_await deleteTogether(*backend_, businessRows, ownerId);
  // Awaited one by one, unlike the stages above: "roles", for example, is not touched until
  // "role_permissions" and "app_users" are done.
  for (const QString& table : accessRows) co_await deleteOwnerRows(*backend_, table, ownerId);
}

// Collects every path first and removes them in one call at the end. Removing while paging would
// shift the remaining entries and make the next offset skip some.
QCoro::Task<> CloudService::_deleteStampObjects(QString ownerId) {
  try {
    const StorageBucket bucket = backend_->storage(s("stamps"));
    QStringList paths;
    // Page through the whole folder: a sub-folder (such as the settings page's "stamps") is one
    // entry, and removing it removes everything below it.
    for (int offset = 0;; offset += kStampListPage) {
      StorageListOptions page;
      page.limit = kStampListPage;
      page.offset = offset;
      const QList<StorageObject> entries = co_await bucket.list(ownerId, page);
      for (const StorageObject& entry : entries) {
        const QString name = entry.name.trimmed();
        // A blank name is skipped, since it would yield the path of the owner's folder itself.
        if (!name.isEmpty()) paths << ownerId + QLatin1Char('/') + name;
      }
      // A short page is the last one. 250 entries take pages of 100, 100 and 50; exactly 200 take
      // a third, empty page to find the end.
      if (entries.size() < kStampListPage) break;
    }
    if (!paths.isEmpty()) co_await bucket.remove(paths);
  } catch (const std::exception& error) {
    // A stamp left behind must not stop the reset.
    qCWarning(syncLog).noquote() << "Could not remove the stamp images:" << error.what();
  }
}

// A refusal or a malformed reply raises. An accepted reply without a text time returns no value,
// so the caller must not read an empty result as a failed reset.
QCoro::Task<std::optional<DateTime>> CloudService::markResetAt(QString ownerId) {
  QJsonObject arguments;
  arguments.insert(s("p_owner_uid"), ownerId);
  const QJsonValue reply = co_await callProcedure(s("mark_owner_reset"), arguments);
  if (!reply.isObject()) throw CloudRefusal(s("mark_owner_reset returned invalid payload"));
  const QJsonObject answer = reply.toObject();
  if (!isOkReply(reply)) {
    throw CloudRefusal::rejected(s("mark_owner_reset"), answer.value(s("reason")), s("unknown"));
  }
  const QJsonValue at = answer.value(s("last_reset_at"));
  if (!at.isString()) co_return std::nullopt;
  co_return DateTime::parse(at.toString());
}

// Staff sessions ask through a procedure with their token, others read the owner's "user_meta" row
// directly. On both paths no value stands for "no marker known".
QCoro::Task<std::optional<DateTime>> CloudService::getLastResetAt(QString ownerId) {
  if (session_->isQRUser()) {
    const QString token = session_->qrToken().value_or(QString());
    const QString tokenUserId = session_->qrTokenUserId().value_or(QString());
    // Without both credentials the procedure is not called at all.
    if (token.isEmpty() || tokenUserId.isEmpty()) co_return std::nullopt;
    QJsonObject arguments;
    arguments.insert(s("p_owner_uid"), ownerId);
    arguments.insert(s("p_actor_user_id"), tokenUserId);
    arguments.insert(s("p_token"), token);
    const QJsonValue reply = co_await callProcedure(s("get_owner_reset_marker"), arguments);
    const QJsonValue at = reply.toObject().value(s("last_reset_at"));
    // A refused request looks the same as an owner who was never reset, unlike markResetAt, which
    // raises. Errors thrown by the call itself still pass through.
    if (!isOkReply(reply) || !at.isString()) co_return std::nullopt;
    co_return DateTime::parse(at.toString());
  }
  const std::optional<QJsonObject> row = co_await backend_->from(s("user_meta"))
                                             .select(s("last_reset_at"))
                                             .eq(s("owner_uid"), ownerId)
                                             .limit(1)
                                             .maybeSingle();
  if (!row) co_return std::nullopt;
  const QJsonValue at = row->value(s("last_reset_at"));
  if (!at.isString()) co_return std::nullopt;
  co_return DateTime::parse(at.toString());
}

// Asks eleven business tables at once and is true as soon as one holds a row. Settings and access
// rows are not asked, so an owner who has nothing but those counts as having no data.
QCoro::Task<bool> CloudService::hasAnyOwnedData(QString ownerId) {
  const QString id = ownerId.trimmed();
  // A blank owner answers false without any query.
  if (id.isEmpty()) co_return false;
  const QStringList tables{s("parties"),
                           s("purchases"),
                           s("sales"),
                           s("items"),
                           s("customers"),
                           s("payments"),
                           s("factory_expenses"),
                           s("customer_payment_entries"),
                           s("employees"),
                           s("stock_batches"),
                           s("stock_movements")};
  // Reading one column of at most one row per table is enough to show that the table is not empty.
  // The requests run side by side, and awaitAll waits for every one of them.
  std::vector<QCoro::Task<QJsonArray>> reads;
  for (const QString& table : tables) {
    reads.push_back(
        backend_->from(table).select(s("owner_uid")).eq(s("owner_uid"), id).limit(1).execute());
  }
  // A failed read raises: counting it as empty could merge guest rows into an owner with data.
  const QList<QJsonArray> answers = co_await awaitAll(std::move(reads));
  for (const QJsonArray& rows : answers) {
    if (!rows.isEmpty()) co_return true;
  }
  co_return false;
}
