// The review flow of sales: staff requests, the owner's decisions, their local effect, and the
// count of everything waiting for review.
#include "services/local_storage_service.h"
#include "state/app_state.h"
#include "state/pending_review_entry.h"

namespace {
// Status 0 takes the record off the pending list, which shows only 1 and 2. The pre-edit snapshot
// is dropped as well, so code that needs it must read it before this call.
template <class R>
void clearReviewBlock(R& record) {
  record.reviewStatus = 0;
  record.pendingByUserId.reset();
  record.pendingByDeviceName.reset();
  record.pendingAt.reset();
  record.preEditSnapshotJson.reset();
}
}  // namespace

void AppState::submitSaleReview(const QString& saleId, SaleReviewAction action) {
  // Staff may ask for a change; only the owner decides.
  if (action != SaleReviewAction::pendingDelete && action != SaleReviewAction::pendingEdit) {
    _requireReviewer();
  }
  // Trimmed once, so the local change, the payload and the key all name the same sale: " S1 "
  // gives "sale:S1".
  const QString id = saleId.trimmed();
  _submitBusinessMutation([this, id, action] { _applySaleReviewLocal(id, action); },
                          QJsonObject{{QStringLiteral("saleId"), id},
                                      {QStringLiteral("action"), saleReviewActionName(action)}},
                          {QStringLiteral("sale:") + id}, QStringLiteral("sale.review"));
}

void AppState::confirmSaleEdit(const QString& saleId) {
  submitSaleReview(saleId, SaleReviewAction::confirmEdit);
}

void AppState::confirmSaleDelete(const QString& saleId) {
  submitSaleReview(saleId, SaleReviewAction::confirmDelete);
}

void AppState::restoreSale(const QString& saleId) {
  submitSaleReview(saleId, SaleReviewAction::restore);
}

void AppState::revertSaleEdit(const QString& saleId) {
  submitSaleReview(saleId, SaleReviewAction::revert);
}

// Gives a review action its effect on the held sale and the store. An id that is not held ends
// quietly, with no write and no notification.
void AppState::_applySaleReviewLocal(const QString& saleId, SaleReviewAction action) {
  const qsizetype position = _saleIndexById(saleId);
  if (position < 0) return;
  const Sale& held = ws_.sales.at(position);
  // A repeated delete request stops here, so the first requester and time stay. One made while an
  // edit is pending (status 2) goes on and turns it into 1.
  if (action == SaleReviewAction::pendingDelete && (held.deleted || held.reviewStatus == 1)) {
    return;
  }
  if (action == SaleReviewAction::pendingEdit && held.deleted) return;

  _saleWrite([&] {
    // The changes are made on a copy; the held row is replaced only after the store write has
    // returned.
    Sale sale = ws_.sales.at(position);
    // Read once, so the sale and its payments carry exactly the same time.
    const DateTime changedAt = now();
    const std::optional<QString> actor = _actingUserId();
    switch (action) {
      case SaleReviewAction::pendingDelete:
        sale.reviewStatus = 1;
        sale.pendingByUserId = actor;
        sale.pendingByDeviceName = sale.createdByDeviceName;
        sale.pendingAt = changedAt;
        break;
      case SaleReviewAction::pendingEdit:
        // A second edit request keeps the first requester and time, though updatedAt still moves
        // and the row is written again.
        if (sale.reviewStatus != 2) {
          sale.reviewStatus = 2;
          sale.pendingByUserId = actor;
          sale.pendingByDeviceName = sale.createdByDeviceName;
          sale.pendingAt = changedAt;
        }
        break;
      case SaleReviewAction::confirmDelete:
        // The owner's delete gives the stock back as any delete does.
        if (sale.stockApplied) _returnSaleStock(sale, StockReversalReason::saleDeleted);
        sale.deleted = true;
        sale.deletedAt = changedAt;
        clearReviewBlock(sale);
        for (CustomerPayment& payment : sale.payments) {
          // A payment deleted earlier keeps its own deletion time.
          if (payment.deleted) continue;
          payment.deleted = true;
          payment.deletedAt = changedAt;
          payment.updatedAt = changedAt;
        }
        break;
      case SaleReviewAction::confirmEdit:
      case SaleReviewAction::restore:
      case SaleReviewAction::revert:
        clearReviewBlock(sale);
        break;
    }
    sale.updatedAt = changedAt;
    storage().upsertSale(sale);
    _putHeldSale(sale);
    _notifyPartyListChanged();
    _notifySalesChanged();
    _notifyItemsChanged();
    _requestCloudSync();
  });
}

// Adds an entry for each live sale with a pending delete (status 1) or edit (status 2).
void AppState::_appendSalePendingReviews(QList<PendingReviewEntry>& entries) {
  for (const Sale& sale : ws_.sales) {
    if (sale.deleted || (sale.reviewStatus != 1 && sale.reviewStatus != 2)) continue;
    // The callbacks run later, so they capture the id by value and not the loop's reference; the
    // sale is looked up again when one is called.
    const QString id = sale.saleId;
    PendingReviewEntry entry{.entityLabel = QStringLiteral("Sale"),
                             .title = QStringLiteral("Sale #") + QString::number(sale.receiptNo),
                             .pendingByDeviceName = sale.pendingByDeviceName,
                             .pendingAt = sale.pendingAt,
                             .reviewStatus = sale.reviewStatus};
    entry.onConfirm = sale.reviewStatus == 1
                          ? std::function<void()>([this, id] { confirmSaleDelete(id); })
                          : std::function<void()>([this, id] { confirmSaleEdit(id); });
    entry.onRestore = [this, id] { restoreSale(id); };
    // Left unset for a delete request, so check it before calling.
    if (sale.reviewStatus == 2) entry.onRevertEdit = [this, id] { revertSaleEdit(id); };
    entries.append(entry);
  }
}

// Reads the count through its cache; the sales are not walked here.
int AppState::pendingReviewCount() { return pendingReviewCountCache_.value(); }
