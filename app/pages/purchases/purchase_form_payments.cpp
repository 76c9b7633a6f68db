// The purchase form's payment rows: loading, adding, saving (a stored payment edited through
// one replace), un-saving and deleting, capped at the party's pending balance in cents.

#include <QLineEdit>
#include <QListView>
#include <algorithm>

#include "pages/purchases/purchase_form_page.h"
#include "pages/purchases/purchase_messages.h"
#include "pages/sales/payment_row_ui.h"

namespace {
// Searches the app state's payments afresh on each call and returns a pointer into them, so use
// the result before the next write. An unset, blank or unknown id gives null. A payment marked
// deleted is still found, and callers test `deleted` themselves.
const Payment* storedPayment(const std::optional<QString>& paymentId) {
  if (!paymentId || paymentId->trimmed().isEmpty()) return nullptr;
  for (const Payment& payment : AppState::instance().payments()) {
    if (payment.paymentId == *paymentId) return &payment;
  }
  return nullptr;
}
}  // namespace

double PurchaseFormPage::pendingBalance() const {
  return AppState::instance().partyBalance(partyId());
}

void PurchaseFormPage::loadPayments() {
  QList<Payment> mine;
  for (const Payment& payment : AppState::instance().payments()) {
    if (!payment.deleted && payment.partyId == partyId()) mine.append(payment);
  }
  // The stable sort keeps payments of the same date in the order the app state holds them.
  std::stable_sort(mine.begin(), mine.end(),
                   [](const Payment& a, const Payment& b) { return a.date > b.date; });
  for (const Payment& payment : mine) {
    // Loaded and newly typed rows draw on the same counter, so no two rows of this page share a
    // number.
    payments_.append(std::make_shared<PurchasePaymentRowUI>(
        purchasePaymentRowFromPayment(payment, nextPaymentSeq_++)));
  }
}

// The text also serves as a guard: togglePaymentSaved leaves a saved row alone while this is not
// empty.
QString PurchaseFormPage::paymentChip(const PurchasePaymentRowUI& row) const {
  const Payment* stored = storedPayment(row.paymentId);
  if (!stored || stored->deleted) return {};
  if (stored->reviewStatus == 1) return tr("Pending delete");
  if (stored->reviewStatus == 2) return tr("Pending edit");
  return {};
}

void PurchaseFormPage::tryAddPaymentRow() {
  if (!canManagePayments() || partyId().isEmpty()) return;
  if (!canAddPurchasePayment(pendingBalance())) {
    showPurchaseMessage(this, tr("There is no pending payment."));
    return;
  }
  auto row = std::make_shared<PurchasePaymentRowUI>();
  AppState& app = AppState::instance();
  row->date = app.now();
  row->localIndex = nextPaymentSeq_++;
  row->receiptNo = app.nextPaymentNumber();
  payments_.prepend(row);
  refreshList();
  // Saved payments are painted and purchase row cards fail the cast, so the first hit is the
  // topmost open payment, the row just prepended. It has no widget to focus before refreshList has
  // run.
  for (int index = 0; index < model_->rowCount(); ++index) {
    if (auto* widget = qobject_cast<PaymentRowUI*>(list_->indexWidget(model_->index(index)))) {
      widget->amountField()->setFocus();
      break;
    }
  }
}

// Works both ways: a saved row is opened or turned into a deletion request, an open one is
// checked, written and marked saved only once the write succeeded. Rows no longer in the list and
// rows in mid-write are turned away.
void PurchaseFormPage::togglePaymentSaved(const PurchasePaymentHandle& row) {
  if (!canManagePayments() || !payments_.contains(row) || busyPayments_.contains(row.get())) {
    return;
  }
  AppState& app = AppState::instance();
  const Payment* stored = storedPayment(row->paymentId);
  const bool storedLive = stored && !stored->deleted;
  if (row->saved) {
    if (!paymentChip(*row).isEmpty()) return;
    if (storedLive && !app.isOwnerAdminSession()) {
      // On a code-login device un-saving files the deletion request: the row stays saved,
      // with its chip, until the owner decides.
      try {
        app.deletePaymentById(*row->paymentId);
      } catch (const std::exception& error) {
        showPurchaseError(this, error);
      }
      refreshHeader();
      refreshList();
      return;
    }
    // "Edit" opens the row; the stored payment stays until the edit is saved.
    row->saved = false;
    refreshList();
    return;
  }
  // The pending balance already counts the stored payment, so its amount goes along with the
  // check: with 60 stored and 40 pending, an edit to 90 has to be judged against 100, not 40.
  const double replaced = storedLive ? stored->amount : 0;
  if (const std::optional<QString> refusal =
          purchasePaymentRefusal(row->amount(), pendingBalance(), replaced)) {
    showPurchaseMessage(this, *refusal);
    return;
  }
  const QString id = partyId();
  if (id.isEmpty()) return;
  QString name;
  QString phone;
  for (const Party& party : app.parties()) {
    if (!party.deleted && party.partyId == id) {
      name = party.name;
      phone = party.phone;
      break;
    }
  }
  Payment payment = paymentFromPurchaseRow(*row, id, name, phone);
  // A row whose stored payment is gone or deleted is written as a new one, under the id of a
  // freshly built Payment instead of the id it carried.
  if (!storedLive) payment.paymentId = Payment{}.paymentId;
  // Marks the row busy so that neither a toggle nor a delete can start on it during the write;
  // both ways out take the mark off again.
  busyPayments_.append(row.get());
  try {
    if (storedLive) {
      // The row takes over the returned id, because later lookups go by it.
      row->paymentId = app.replacePayment(stored->paymentId, payment);
    } else {
      app.addPayment(payment);
      row->paymentId = payment.paymentId;
    }
  } catch (const std::exception& error) {
    busyPayments_.removeAll(row.get());
    showPurchaseError(this, error);
    return;
  }
  busyPayments_.removeAll(row.get());
  row->saved = true;
  refreshHeader();
  refreshList();
}

void PurchaseFormPage::deletePaymentRow(const PurchasePaymentHandle& row) {
  if (!canManagePayments() || !payments_.contains(row) || busyPayments_.contains(row.get())) {
    return;
  }
  AppState& app = AppState::instance();
  const Payment* stored = storedPayment(row->paymentId);
  // A payment that was never stored skips the app state and just leaves the list.
  if (stored && !stored->deleted) {
    try {
      app.deletePaymentById(stored->paymentId);
    } catch (const std::exception& error) {
      showPurchaseError(this, error);
      return;
    }
    // A staff device's delete became a request: the row stays, with its chip.
    const Payment* after = storedPayment(row->paymentId);
    if (after && !after->deleted) {
      row->saved = true;
      refreshHeader();
      refreshList();
      return;
    }
  }
  payments_.removeAll(row);
  refreshHeader();
  refreshList();
  // Reached only when the row really went; a failed delete or one turned into a request returns
  // earlier.
  autoSave();
}
