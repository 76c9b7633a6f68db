#pragma once
// The outbox replay stopped at a row the cloud did not apply: it refused the row, or it did not
// answer (the row may or may not have been applied, and goes again in the next run).

#include <QString>
#include <QStringList>

#include "core/errors.h"

class BusinessMutationReplayException : public AppError {
 public:
  BusinessMutationReplayException(QString commandUuid, QString status, QString reason,
                                  QStringList syncedCommandUuids);
  // The cloud gave no usable answer for the row: a network failure, a cut-off or unreadable
  // body, a server fault, or a database that was restarting or out of connections.
  static BusinessMutationReplayException unanswered(QString commandUuid, QString reason,
                                                    QStringList syncedCommandUuids);

  const QString& commandUuid() const { return commandUuid_; }
  const QString& status() const { return status_; }
  const QString& reason() const { return reason_; }
  // The rows applied before it in the same call, in order.
  const QStringList& syncedCommandUuids() const { return syncedCommandUuids_; }
  // False when the cloud did not answer: no refusal, the row stays open.
  bool isRefusal() const { return refusal_; }

  // "BusinessMutationReplayException(<uuid>, <status>, <reason>)"
  QString toString() const override;

 private:
  QString commandUuid_;
  QString status_;
  QString reason_;
  QStringList syncedCommandUuids_;
  bool refusal_ = true;
};
