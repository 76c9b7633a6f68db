/*
 * Turns one purchase row into a printable document and walks the user from choosing its kind to
 * saving it. The input is built from the purchase, the row and the app state, extended with driver
 * and vehicle for an out pass, then given to a receipt widget that is shown and, on request, saved
 * as an image. Cancelling at any step ends the flow without a message.
 */
#include "pages/purchases/purchase_receipt_flow.h"

#include <QPointer>
#include <memory>

#include "core/id.h"
#include "pages/purchases/purchase_messages.h"
#include "pages/sales/receipt_dialogs.h"
#include "state/app_state.h"
#include "viewmodels/receipt_file_names.h"
#include "widgets/purchase_receipt.h"
#include "widgets/sale_receipt_overlay.h"
#include "widgets/share_service.h"

// The first party that is not deleted and has the trimmed id decides the phone; if its phone is
// blank, input.phone keeps its default and the search still stops.
PurchaseReceiptInput purchaseReceiptInputFor(const Purchase& purchase, const PurchaseRowUI& row) {
  AppState& app = AppState::instance();
  PurchaseReceiptInput input;
  input.purchase = purchase;
  const QString partyId = purchase.partyId.trimmed();
  if (!partyId.isEmpty()) {
    for (const Party& party : app.parties()) {
      if (party.deleted || party.partyId != partyId) continue;
      const QString phone = party.phone.trimmed();
      if (!phone.isEmpty()) input.phone = phone;
      break;
    }
  }
  input.partyBalance = app.partyBalance(partyId);
  PurchaseLine line = purchaseLineFromRow(row);
  line.lineId = newId();
  input.lines = {line};
  input.date = row.dateTime;
  input.stampImagePath = app.stampImagePath();
  input.appName = app.appName();
  return input;
}

QCoro::Task<> showPurchaseReceiptFlow(QWidget* context, qint64 receiptNo, Purchase purchase,
                                      PurchaseRowUI row) {
  // The page may be destroyed while the coroutine is suspended, so it is held weakly and tested
  // after each wait. The purchase and row are taken by value to outlive the caller.
  QPointer<QWidget> page(context);
  const std::optional<QString> option =
      co_await askReceiptOption(page, QObject::tr("View standard purchase receipt"));
  if (!option || !page) co_return;
  PurchaseReceiptInput input = purchaseReceiptInputFor(purchase, row);
  if (*option == QLatin1String("outpass")) {
    const auto details = co_await askOutPassDetails(page);
    if (!details || !page) co_return;
    input.isOutPass = true;
    input.driverName = details->first;
    input.vehicleNumber = details->second;
    input.appName = AppState::instance().appName();
    input.stampImagePath = AppState::instance().stampImagePath();
  }
  // Owned by the coroutine, because the widget shown in the overlay is used again afterwards to
  // write the image.
  auto receipt = std::make_unique<PurchaseReceipt>(input);
  const bool save = co_await showReceiptOverlay(page, receipt.get());
  if (!save || !page) co_return;
  const bool saved = ShareService::saveWidgetAsJpg(
      receipt.get(), purchaseReceiptBaseName(input.isOutPass, receiptNo));
  if (!page) co_return;
  if (input.isOutPass) {
    showPurchaseMessage(page, saved ? QObject::tr("Out Pass saved to file")
                                    : QObject::tr("Unable to save out pass"));
  } else {
    showPurchaseMessage(
        page, saved ? QObject::tr("Receipt saved to file") : QObject::tr("Unable to save receipt"));
  }
}
