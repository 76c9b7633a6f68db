#pragma once
// The outbox replay stopped at a row the cloud did not apply.

#include <QString>
#include <QStringList>

#include "core/errors.h"

class BusinessMutationReplayException : public AppError {
 public:
  BusinessMutationReplayException(QString commandUuid, QString status, QString reason,
                                  QStringList syncedCommandUuids);

  const QString& commandUuid() const { return commandUuid_; }
  const QString& status() const { return status_; }
  const QString& reason() const { return reason_; }
  // The rows applied before it in the same call, in order.
  const QStringList& syncedCommandUuids() const { return syncedCommandUuids_; }

  // "BusinessMutationReplayException(<uuid>, <status>, <reason>)"
  QString toString() const override;

 private:
  QString commandUuid_;
  QString status_;
  QString reason_;
  QStringList syncedCommandUuids_;
};
