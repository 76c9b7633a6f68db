/*
 * Builds the error that ends an outbox replay, keeping the row's uuid, status and reason both as
 * fields and as one text form, so that the message and toString agree.
 */
#include "services/cloud/business_mutation_replay_exception.h"

namespace {
QString textForm(const QString& uuid, const QString& status, const QString& reason) {
  return QStringLiteral("BusinessMutationReplayException(%1, %2, %3)").arg(uuid, status, reason);
}
}  // namespace

// The base is initialised before the members, so textForm reads the three strings before they are
// moved from.
BusinessMutationReplayException::BusinessMutationReplayException(QString commandUuid,
                                                                 QString status, QString reason,
                                                                 QStringList syncedCommandUuids)
    : AppError(textForm(commandUuid, status, reason)),
      commandUuid_(std::move(commandUuid)),
      status_(std::move(status)),
      reason_(std::move(reason)),
      syncedCommandUuids_(std::move(syncedCommandUuids)) {}

QString BusinessMutationReplayException::toString() const {
  return textForm(commandUuid_, status_, reason_);
}

BusinessMutationReplayException BusinessMutationReplayException::unanswered(
    QString commandUuid, QString reason, QStringList syncedCommandUuids) {
  BusinessMutationReplayException error(std::move(commandUuid), QStringLiteral("unanswered"),
                                        std::move(reason), std::move(syncedCommandUuids));
  // The constructor leaves refusal_ true; this factory is the one place that clears it.
  error.refusal_ = false;
  return error;
}
