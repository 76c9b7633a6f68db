#pragma once
// The sale form's list: which sales belong to the page, in what order the cards stand,
// how cards and payments interleave, and how the cards follow the business state's sales.

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "core/date_time.h"
#include "models/sale.h"
#include "viewmodels/sale_card_state.h"

// The trimmed customer id, or "RETAIL" when it is blank.
QString scopeCustomerIdFor(const QString& customerId);
// "RETAIL" also takes blank ids; any other scope needs the trimmed id exactly.
bool matchesScope(const QString& scopeCustomerId, const std::optional<QString>& customerId);

// Newest first; on equal dates the higher receipt number first.
void sortSalesNewestFirst(QList<Sale>& sales);
// The live sales of the scope, sorted for the card list.
QList<Sale> scopeSales(const QList<Sale>& sales, const QString& scopeCustomerId);

struct SaleListEntryRef {
  bool isPayment = false;
  // Position within the cards or within the payment rows.
  qsizetype index = 0;
  DateTime date;
};

// Newest first; equal dates keep cards before payments, each in its own order.
QList<SaleListEntryRef> mergedEntryOrder(const QList<DateTime>& cardDates,
                                         const QList<DateTime>& paymentDates);

using SaleCardHandle = std::shared_ptr<SaleCardState>;

// The cards after the business state's sales moved: unsaved new cards first, then one card
// per live sale of the scope (existing cards keep their fold and unsaved flags; a card that is
// neither editing nor unsaved reloads its rows when its sale changed), and a blank card on top
// when the user may create sales and no new card is left.
QList<SaleCardHandle> syncCardsWithSource(
    const QList<SaleCardHandle>& cards, const QList<Sale>& allSales, const QString& scopeCustomerId,
    bool canCreate, const std::function<SaleCardHandle()>& makeBlankCard,
    const std::function<SaleCardHandle(const Sale&)>& makeCard);
