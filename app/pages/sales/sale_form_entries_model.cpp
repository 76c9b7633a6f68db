/*
 * Presents the page's sales and payments as one flat list for the view and its delegate. Each
 * entry only says which kind it is and where it lies in the page's own lists, so the data stays
 * with the page and is read through it. Display texts are built on first request and kept per row,
 * while counts, flags and review status are read afresh. After a sale or payment changes,
 * refreshRow or reset has to be called, or the old texts stay on screen.
 */
#include "pages/sales/sale_form_entries_model.h"

#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolTip>
#include <QVBoxLayout>

#include "access_control/application/auth_service.h"
#include "access_control/application/permission_service.h"
#include "access_control/presentation/widgets/permission_gates.h"
#include "access_control/presentation/widgets/review_controls.h"
#include "core/config.h"
#include "core/detached.h"
#include "pages/sales/quick_sell_panel.h"
#include "pages/sales/sale_cart_card.h"
#include "pages/sales/sale_form_page.h"
#include "state/app_state.h"
#include "viewmodels/customer_balance_text.h"
#include "viewmodels/error_text.h"
#include "viewmodels/sale_item_choices.h"
#include "viewmodels/sale_standing_text.h"
#include "widgets/app_icons.h"
#include "widgets/bank_picker.h"
#include "widgets/date_time_picker_dialog.h"
#include "widgets/page_scaffold.h"
#include "widgets/snack_bar_helper.h"

SaleFormEntriesModel::SaleFormEntriesModel(SaleFormPage* page)
    : QAbstractListModel(page), page_(page) {}

int SaleFormEntriesModel::rowCount(const QModelIndex& parent) const {
  // A list's rows have no children, so a valid parent gets 0, as Qt expects of a flat model.
  return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

void SaleFormEntriesModel::reset(QList<SaleListEntryRef> entries) {
  beginResetModel();
  entries_ = std::move(entries);
  // One empty slot per entry. The two lists must keep equal length, because textsOf uses the row
  // for both; inside the reset no view sees them differ.
  texts_ = QList<std::optional<EntryTexts>>(entries_.size());
  endResetModel();
}

void SaleFormEntriesModel::refreshRow(int row) {
  if (row < 0 || row >= entries_.size()) return;
  // Must come before the signal: a view may read the row again while handling it and would get the
  // old texts. No roles are named, so views take all of them as changed.
  texts_[row].reset();
  Q_EMIT dataChanged(index(row), index(row));
}

SaleFormEntriesModel::EntryTexts SaleFormEntriesModel::paymentTexts(
    const SaleListEntryRef& entry) const {
  const PaymentRowState& row = *page_->payments_[entry.index];
  EntryTexts texts;
  // The number is the position among the payments, from 1: index 0 is "Payment #1". Fields not set
  // here stay empty, and data() doesn't offer them for payments.
  texts.title = tr("Payment #%1").arg(entry.index + 1);
  texts.subtitle = formatDateTime(row.date);
  texts.summary = row.label();
  texts.total = fixedText(row.amount());
  return texts;
}

namespace {
// "(saved)" for a stored sale, unless the shop never recorded it: then why.
QString savedText(const SaleCardState& card) {
  // A sale not yet stored has no standing to tell, so its text is empty.
  if (!card.isSaved()) return QString();
  const QString standing = SaleStandingText::of(AppState::instance().saleStanding(card.sale));
  return standing.isEmpty() ? SaleFormEntriesModel::tr("(saved)") : standing;
}
}  // namespace

SaleFormEntriesModel::EntryTexts SaleFormEntriesModel::cardTexts(
    const SaleListEntryRef& entry) const {
  const SaleCardState& card = *page_->loadedCard(entry.index);
  const FoldedSummaryLines lines = foldedSummaryLines(card);
  // Summed once and used twice, bare for the narrow card's total line and inside "Total %1" for
  // the wide header.
  const QString grandTotal = fixedText(cardTotals(card.rows).grandTotal);
  return EntryTexts{.title = tr("Sale #%1").arg(card.sale.receiptNo),
                    .subtitle = formatDateTime(card.date),
                    .summary = foldedProductSummary(card),
                    .total = tr("Total %1").arg(grandTotal),
                    .grandTotal = grandTotal,
                    .cashCredit = card.isLoan ? tr("Credit") : tr("Cash"),
                    .saved = savedText(card),
                    .names = lines.names,
                    .quantities = lines.quantities,
                    .more = moreRowsText(lines.more)};
}

// Expects a row already checked against entries_. The reference points into the cache and holds
// only until the next refreshRow or reset.
const SaleFormEntriesModel::EntryTexts& SaleFormEntriesModel::textsOf(int row) const {
  std::optional<EntryTexts>& held = texts_[row];
  if (!held) {
    const SaleListEntryRef& entry = entries_[row];
    held = entry.isPayment ? paymentTexts(entry) : cardTexts(entry);
  }
  return *held;
}

QVariant SaleFormEntriesModel::data(const QModelIndex& index, int role) const {
  // The upper bound catches an index kept from before a reset to a shorter list.
  if (!index.isValid() || index.row() >= entries_.size()) return {};
  const SaleListEntryRef& entry = entries_[index.row()];
  // Answered before anything else because the delegate asks it of both kinds of row; it builds no
  // texts.
  if (role == IsPaymentRole) return entry.isPayment;
  if (entry.isPayment) {
    switch (role) {
      case Qt::DisplayRole:
      case TitleRole:
        return textsOf(index.row()).title;
      case SubtitleRole:
        return textsOf(index.row()).subtitle;
      case SummaryRole:
        return textsOf(index.row()).summary;
      case TotalRole:
        return textsOf(index.row()).total;
      default:
        // An invalid QVariant reads as an empty string, 0 or false, so a payment never counts as
        // offering a receipt or awaiting review.
        return {};
    }
  }
  const SaleCardState& card = *page_->cards_[entry.index];
  switch (role) {
    case Qt::DisplayRole:
    case TitleRole:
      return textsOf(index.row()).title;
    case SubtitleRole:
      return textsOf(index.row()).subtitle;
    case SummaryRole:
      return textsOf(index.row()).summary;
    case SummaryNamesRole:
      return textsOf(index.row()).names;
    case SummaryQuantitiesRole:
      return textsOf(index.row()).quantities;
    case MoreRowsRole:
      return textsOf(index.row()).more;
    case GrandTotalRole:
      return textsOf(index.row()).grandTotal;
    case TotalRole:
      return textsOf(index.row()).total;
    case CashCreditRole:
      return textsOf(index.row()).cashCredit;
    case SavedRole:
      return textsOf(index.row()).saved;
    // The counts come from the card itself and leave the text cache alone, which keeps sizing many
    // rows cheap.
    case SummaryLineCountRole:
      return foldedSummaryCount(card).lines;
    case MoreRowCountRole:
      return foldedSummaryCount(card).more;
    case ExpandedRole:
      return card.expanded;
    // Read live, whereas the SavedRole text is cached: when a sale's standing changes, the row
    // needs refreshRow for the two to agree.
    case ReceiptOfferedRole:
      return AppState::instance().saleStanding(card.sale) == SaleStanding::recorded;
    case ReviewStatusRole:
      // Passed as a plain number; the delegate compares it with 1 for a pending deletion, so the
      // enum's values matter there.
      return static_cast<int>(card.sale.reviewStatus);
    case ReviewChipRole:
      if (AppState::isPendingDeleteRecord(card.sale)) return tr("Pending delete");
      if (AppState::isPendingEditRecord(card.sale)) return tr("Pending edit");
      return QString();
    default:
      return {};
  }
}
