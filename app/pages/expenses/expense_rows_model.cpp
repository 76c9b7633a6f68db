/*
 * Feeds the list view with entries that point by position into the rows of the list page, so no
 * row data is kept here. An entry holds good only while the positions do: the page must call
 * reset() after it inserts or removes rows, before the view asks data() again.
 */
#include "pages/expenses/expense_rows_model.h"

#include <cmath>

#include "core/config.h"
#include "pages/expenses/factory_expense_list.h"
#include "viewmodels/sale_row.h"

ExpenseRowsModel::ExpenseRowsModel(FactoryExpenseList* list)
    : QAbstractListModel(list), list_(list) {}

int ExpenseRowsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

void ExpenseRowsModel::reset(QList<ExpenseListEntry> entries) {
  beginResetModel();
  entries_ = std::move(entries);
  endResetModel();
}

QModelIndex ExpenseRowsModel::indexOfSeq(int seq) const {
  for (int i = 0; i < entries_.size(); ++i) {
    const ExpenseListEntry& entry = entries_[i];
    // A picker entry carries the position of the row above it, so without this test both would
    // match the same key.
    if (!entry.isPicker && list_->rows()[entry.row].seq == seq) return index(i);
  }
  return {};
}

QVariant ExpenseRowsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= entries_.size()) return {};
  const ExpenseListEntry& entry = entries_[index.row()];
  if (role == IsPickerRole) return entry.isPicker;
  const FactoryExpenseRowUI& row = list_->rows()[entry.row];
  switch (role) {
    case SeqRole:
      return row.seq;
    case Qt::DisplayRole:
    case TitleRole:
      // The number is the position in the list, not the key: the second row reads "Row 2" and
      // becomes "Row 3" once a row is put on top.
      return row.nameText.isEmpty() ? tr("Row %1").arg(entry.row + 1) : row.nameText;
    case NameRole:
      return row.nameText;
    case AmountRole:
      return row.valueText;
    case ValueRole:
      // A value that is infinite or not a number is shown as 0.00.
      return tr("Value: ") + fixedText(std::isfinite(row.value()) ? row.value() : 0.0, 2);
    case DateRole:
      return formatDateTime(row.dateTime);
    case SavedRole:
      return row.isSaved;
    case ExpandedRole:
      return row.isExpanded;
    case LinkedRole:
      return row.isLinked();
    case LinkTipRole:
      return row.isLinked() ? tr("Linked: ") + row.linkedPurchaseProduct : tr("Link to purchase");
    case LinkLineRole:
      return row.isLinked() && !row.showLinkPicker ? tr("Linked to: ") + row.linkedPurchaseProduct
                                                   : QString();
    case StaleLinkRole:
      return list_->isStale(row);
    default:
      return {};
  }
}
