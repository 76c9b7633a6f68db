#pragma once
// The templated write gates of AppState, for the state files whose writes pass them.

#include "services/cloud/session_view.h"
#include "state/app_state.h"
#include "state/review_errors.h"

template <ReviewableRecord R>
EmployeeActionOutcome AppState::_outcomeFor(const R& record) const {
  const bool isQr = ports_.session && ports_.session->isQRUser();
  return decideEmployeeAction(_sessionTokenUserId(), isQr, record.createdByUserId);
}

template <ReviewableRecord R>
bool AppState::_requireEmployeeOwnershipOrOwner(const R& record, const QString& entityLabel) const {
  switch (_outcomeFor(record)) {
    case EmployeeActionOutcome::ownerImmediate:
      return false;
    case EmployeeActionOutcome::employeePending:
      return true;
    case EmployeeActionOutcome::employeeBlocked:
      break;
  }
  throw ReviewOwnershipException(entityLabel);
}

template <ReviewableRecord R>
void AppState::_submitEntityPendingDelete(const QString& kind, const std::function<R*()>& locate,
                                          void (AppState::*notify)(),
                                          const std::function<void(R&)>& persist,
                                          const QString& touchedKey, const QJsonObject& idPayload) {
  QJsonObject payload = idPayload;
  payload.insert(QStringLiteral("action"), QStringLiteral("pendingDelete"));
  const auto apply = [this, locate, notify, persist] {
    _allOrNothing([&] {
      R* target = locate();
      if (!target || target->deleted || target->reviewStatus == 1) return;
      stampPendingReview(*target, _sessionTokenUserId(), now(), ReviewStatus::pendingDelete);
      persist(*target);
      (this->*notify)();
      _requestCloudSync();
    });
  };
  _submitBusinessMutation(apply, payload, QStringList{touchedKey}, kind);
}

template <ReviewableRecord R>
void AppState::restoreEntityPending(const std::function<R*()>& locate, void (AppState::*notify)(),
                                    const std::function<void(R&)>& persist) {
  _requireReviewer();
  _allOrNothing([&] {
    R* record = locate();
    if (!record) return;
    record->reviewStatus = 0;
    record->pendingByUserId.reset();
    record->pendingByDeviceName.reset();
    record->pendingAt.reset();
    record->preEditSnapshotJson.reset();
    record->updatedAt = now();
    persist(*record);
    (this->*notify)();
    _requestCloudSync();
  });
}
