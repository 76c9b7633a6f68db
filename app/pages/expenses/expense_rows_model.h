#pragma once
// The expense sheet's rows as list entries: one per row, and one more under a row whose link
// picker is open. The rows themselves live in the list page; the model only reads them.

#include <QAbstractListModel>
#include <QList>

class FactoryExpenseList;

struct ExpenseListEntry {
  int row = 0;
  bool isPicker = false;
};

class ExpenseRowsModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role {
    IsPickerRole = Qt::UserRole + 1,
    SeqRole,
    TitleRole,   // the name as typed, or "Row n" when it is empty
    NameRole,    // the name as typed
    AmountRole,  // the amount as typed
    ValueRole,   // "Value: 1500.00"
    DateRole,    // the date and time as the page shows them
    SavedRole,
    ExpandedRole,
    LinkedRole,
    LinkTipRole,    // "Linked: <product>" / "Link to purchase"
    LinkLineRole,   // "Linked to: <product>" while linked and the picker is closed, else ""
    StaleLinkRole,  // linked to a purchase row that no longer exists
  };
  explicit ExpenseRowsModel(FactoryExpenseList* list);
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  void reset(QList<ExpenseListEntry> entries);
  const QList<ExpenseListEntry>& entries() const { return entries_; }
  // The entry of the row with this key (not its picker), or an invalid index.
  QModelIndex indexOfSeq(int seq) const;

 private:
  FactoryExpenseList* list_;
  QList<ExpenseListEntry> entries_;
};
