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
#include "widgets/app_icons.h"
#include "widgets/bank_picker.h"
#include "widgets/date_time_picker_dialog.h"
#include "widgets/page_scaffold.h"
#include "widgets/snack_bar_helper.h"

SaleFormEntriesModel::SaleFormEntriesModel(SaleFormPage* page)
    : QAbstractListModel(page), page_(page) {}

int SaleFormEntriesModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

void SaleFormEntriesModel::reset(QList<SaleListEntryRef> entries) {
  beginResetModel();
  entries_ = std::move(entries);
  endResetModel();
}

void SaleFormEntriesModel::refreshRow(int row) {
  if (row < 0 || row >= entries_.size()) return;
  Q_EMIT dataChanged(index(row), index(row));
}

QVariant SaleFormEntriesModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= entries_.size()) return {};
  const SaleListEntryRef& entry = entries_[index.row()];
  if (role == IsPaymentRole) return entry.isPayment;
  if (entry.isPayment) {
    const PaymentRowState& row = *page_->payments_[entry.index];
    switch (role) {
      case TitleRole:
        return tr("Payment #%1").arg(entry.index + 1);
      case SubtitleRole:
        return formatDateTime(row.date);
      case SummaryRole:
        return row.label();
      case TotalRole:
        return fixedText(row.amount());
      case Qt::DisplayRole:
        return tr("Payment #%1").arg(entry.index + 1);
      default:
        return {};
    }
  }
  const SaleCardState& card = *page_->cards_[entry.index];
  switch (role) {
    case Qt::DisplayRole:
    case TitleRole:
      return tr("Sale #%1").arg(card.sale.receiptNo);
    case SubtitleRole:
      return formatDateTime(card.date);
    case SummaryRole:
      return foldedProductSummary(card);
    case SummaryNamesRole:
      return foldedSummaryLines(card).names;
    case SummaryQuantitiesRole:
      return foldedSummaryLines(card).quantities;
    case MoreRowsRole:
      return moreRowsText(foldedSummaryLines(card).more);
    case GrandTotalRole:
      return fixedText(cardTotals(card.rows).grandTotal);
    case TotalRole:
      return tr("Total %1").arg(fixedText(cardTotals(card.rows).grandTotal));
    case CashCreditRole:
      return card.isLoan ? tr("Credit") : tr("Cash");
    case SavedRole:
      return card.isSaved() ? tr("(saved)") : QString();
    case ExpandedRole:
      return card.expanded;
    case ReviewStatusRole:
      return static_cast<int>(card.sale.reviewStatus);
    case ReviewChipRole:
      if (AppState::isPendingDeleteRecord(card.sale)) return tr("Pending delete");
      if (AppState::isPendingEditRecord(card.sale)) return tr("Pending edit");
      return QString();
    default:
      return {};
  }
}
