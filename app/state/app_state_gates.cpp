// The gates every business write passes: permission, the owner-only review decisions, snapshot
// decoding and the hand-over to the mutation engine.
#include <QJsonDocument>
#include <QJsonParseError>
#include <QScopedValueRollback>

#include "services/cloud/session_view.h"
#include "services/sync/business_mutation_command.h"
#include "state/app_state.h"
#include "state/app_state_gates_impl.h"
#include "state/review_errors.h"

void AppState::_requirePermission(const QString& key) const {
  if (isOfflineMode_) return;
  if (!ports_.permissions || !ports_.permissions->isAuthenticated()) {
    throw StateError(QStringLiteral("Authentication required."));
  }
  if (!ports_.permissions->hasPermission(key)) {
    throw StateError(QStringLiteral("Permission denied: ") + key);
  }
}

bool AppState::mayHoldPurchases() const {
  if (isOfflineMode_ || !ports_.permissions || !ports_.permissions->isAuthenticated()) return true;
  if (ports_.permissions->isTenantOwner()) return true;
  for (const char* key :
       {"purchases.view", "purchases.create", "purchases.update", "purchases.delete"}) {
    if (ports_.permissions->hasPermission(QString::fromLatin1(key))) return true;
  }
  return false;
}

void AppState::_requireReviewer() const {
  if (!isOfflineMode_ && ports_.session && ports_.session->isQRUser()) {
    throw StateError(QStringLiteral("Only the owner can review pending changes."));
  }
}

std::optional<QString> AppState::_sessionTokenUserId() const {
  if (!ports_.session) return std::nullopt;
  return ports_.session->qrTokenUserId();
}

bool AppState::isEngineApplying() const { return ports_.engine && ports_.engine->isApplying(); }

QJsonObject AppState::_decodeSnapshotOrThrow(const std::optional<QString>& snapshot,
                                             const QString& entityLabel) {
  const QString text = snapshot.value_or(QString()).trimmed();
  if (text.isEmpty()) throw ReviewSnapshotUnavailableException(entityLabel);
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError) throw ArgumentError(error.errorString());
  if (!document.isObject()) throw ReviewSnapshotUnavailableException(entityLabel);
  return document.object();
}

void AppState::_submitBusinessMutation(const std::function<void()>& apply,
                                       const QJsonObject& payload, const QStringList& touched,
                                       const QString& kind) {
  // A write started inside a running command joins it; without an engine (nothing wired yet)
  // the write runs as it is.
  if (!ports_.engine || ports_.engine->isApplying()) {
    apply();
    return;
  }
  BusinessMutationCommand command{
      .commandType = kind,
      .payload = payload,
      .touchedEntities = touched,
      .baseRevisions = {},
      .ownerUid = ownerUid_,
      .applyLocal = [apply](const BusinessMutationContext&) { apply(); }};
  // The engine stores the command's row as the bound user's and tells of it before returning.
  const QScopedValueRollback<bool> own(submittingOwnCommand_, true);
  // Inside a write, that write's transaction and journal hold the command as well.
  if (writeDepth_ > 0) {
    ports_.engine->submit(command);
    return;
  }
  _submitTopLevelCommand(command);
}

// The screens ask who may change each kind of record. The answer is defined here for every kind,
// so that the library exports it even where an optimised build inlined each call inside it: a
// screen asking for a kind nothing here had left out of line would fail to load the symbol.
template EmployeeActionOutcome AppState::_outcomeFor(const Sale&) const;
template EmployeeActionOutcome AppState::_outcomeFor(const Purchase&) const;
template EmployeeActionOutcome AppState::_outcomeFor(const Party&) const;
template EmployeeActionOutcome AppState::_outcomeFor(const Customer&) const;
template EmployeeActionOutcome AppState::_outcomeFor(const Item&) const;
template EmployeeActionOutcome AppState::_outcomeFor(const Payment&) const;
template EmployeeActionOutcome AppState::_outcomeFor(const CustomerPayment&) const;
template EmployeeActionOutcome AppState::_outcomeFor(const FactoryExpense&) const;
