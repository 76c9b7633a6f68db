#pragma once
// The templated write gates of AppState, for the state files whose writes pass them.

#include <type_traits>

#include "services/cloud/session_view.h"
#include "services/sync/business_mutation_payloads.h"
#include "state/app_state.h"
#include "state/review_errors.h"
#include "state/working_set_journal.h"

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
      _keepHeldForUndo(target);
      // An edit of it waiting for review keeps its marker: the request goes as this command, and
      // the cloud files it over the edit, so a restore still brings back what was before it.
      if (target->reviewStatus == 2) return;
      stampPendingReview(*target, _sessionTokenUserId(), now(), ReviewStatus::pendingDelete);
      persist(*target);
      (this->*notify)();
      _requestCloudSync();
    });
  };
  _submitBusinessMutation(apply, payload, QStringList{touchedKey}, kind);
}

template <ReviewableRecord R>
void AppState::restoreEntityPending(const QString& kind, const QString& entityId,
                                    const QString& touchedKey, const std::function<R*()>& locate,
                                    void (AppState::*notify)(),
                                    const std::function<void(R&)>& persist) {
  _requireReviewer();
  const auto apply = [this, locate, notify, persist] {
    _allOrNothing([&] {
      R* record = locate();
      if (!record) return;
      _keepHeldForUndo(record);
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
  };
  // A revert writes the content it kept first, with that content's review block, so the record
  // may read as under no review here; the cloud decides by the request it holds.
  const R* held = locate();
  const QString action =
      held && held->reviewStatus == 2 ? QStringLiteral("confirmEdit") : QStringLiteral("restore");
  _submitBusinessMutation(apply, BusinessMutationPayloads::reviewDecision(kind, entityId, action),
                          {touchedKey}, kind);
}

template <class R>
void AppState::_keepHeldForUndo(const R* record) {
  if (!journal_) return;
  // The record is one of the held lists' own; its position is its distance from the first.
  if constexpr (std::is_same_v<R, Item>) {
    journal_->keepItem(ws_, record - ws_.items.constData());
  } else if constexpr (std::is_same_v<R, Purchase>) {
    journal_->keepPurchase(ws_, record - ws_.purchases.constData());
  } else if constexpr (std::is_same_v<R, CustomerPayment>) {
    journal_->keepCustomerPayment(ws_, record - ws_.customerPayments.constData());
  } else if constexpr (std::is_same_v<R, Sale>) {
    journal_->keepSale(ws_, record - ws_.sales.constData());
  }
  // The other kinds live in lists the write keeps whole.
}
