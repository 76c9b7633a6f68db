/*
 * Puts conflicted outbox rows back to pending when they were sent and their error text reads as a
 * transient failure, and counts them. Rows put back no longer match the status filter, so running
 * it again does not count them twice.
 */
#include "services/outbox_reopen.h"

#include "services/backend/transient_failure.h"
#include "services/local_database_service.h"

int reopenUnansweredBusinessMutations(LocalDatabase& db) {
  auto& outbox = db.businessMutationOutboxs();
  int reopened = 0;
  db.write([&] {
    QList<BusinessMutationOutbox> rows =
        outbox.filter()
            .equalTo(QStringLiteral("status"), qint64(BusinessMutationStatus::conflicted))
            .findAll();
    for (BusinessMutationOutbox& row : rows) {
      // Only a row that was sent can have been refused by the cloud.
      if (!row.lastAttemptAt || !TransientFailure::isTransientText(row.errorMessage)) continue;
      row.status = BusinessMutationStatus::pending;
      row.errorMessage = QString();
      row.updatedAt = DateTime::now();
      outbox.putByKey(row);
      ++reopened;
    }
  });
  return reopened;
}
