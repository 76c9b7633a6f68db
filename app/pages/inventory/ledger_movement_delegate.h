#pragma once
// The ledger page's list: its first two rows hold the filter card and the summary bar (shown
// through index widgets, so they scroll with the list), then one painted card per display row,
// or the empty state, or the stock report table.

#include <QAbstractListModel>
#include <QSet>
#include <QStyledItemDelegate>

#include "models/inventory_ledger_display_row.h"
#include "viewmodels/ledger_card_texts.h"
#include "viewmodels/ledger_rows.h"

class QListView;

class LedgerListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  static constexpr int kHeaderRows = 2;
  enum class RowKind { filters, summary, card, empty, stockTable };
  enum Role {
    RowKindRole = Qt::UserRole + 1,
    CardKindRole,
    KeyRole,
    ExpandedRole,
    TitleRole,
    SubtitleRole,
    BadgeRole,
    TotalRole,
    FirstTileRole,   // "Purchased: 10 kg"
    SecondTileRole,  // "Total: 30 kg"
    SummaryKindRole,
    EntryCountRole,
    DateRangeRole,
    PartyRole,
    AmountRole,
    QuantityRole,
    NotAddedRole,
    EmptyTitleRole,
    EmptyLineRole
  };

  using QAbstractListModel::QAbstractListModel;
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // The rows under the two header rows; the header rows (and their widgets) stay.
  void showCards(LedgerRows rows, bool summaryView);
  void showEmpty(const QString& title, const QString& line);
  void showStockTable();

  RowKind kindOf(int row) const;
  // Builds a detail row the first time it is read.
  const LedgerDisplayRow* displayRow(int row) const;
  // A card's kind and movement (none for a merged row), read without building its row: the
  // list asks every row for its height.
  LedgerCardKind cardKind(int row) const;
  const InventoryMovement* rowMovement(int row) const;
  bool summaryView() const { return summaryView_; }
  bool isExpanded(const QString& key) const { return expanded_.contains(key); }
  // Opens or closes every card with that key; gives whether it is now open.
  bool toggle(const QString& key);
  void collapseAll();
  const QSet<QString>& expandedKeys() const { return expanded_; }

 private:
  void replaceContent(RowKind kind, LedgerRows rows, bool summaryView);

  RowKind contentKind_ = RowKind::empty;
  LedgerRows rows_;
  bool summaryView_ = false;
  QString emptyTitle_;
  QString emptyLine_;
  QSet<QString> expanded_;
};

class LedgerMovementDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  LedgerMovementDelegate(QListView* view, LedgerListModel* model);
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

  // Opens or closes the card at `index`, animating only its height.
  void toggle(const QModelIndex& index);
  // The purchase-to-inventory setting, for the "Not added to inventory" pill.
  void setAddToInventorySetting(bool on) { addToInventory_ = on; }
  // The header rows changed height.
  void headerChanged(int row);

 private:
  int cardHeight(const QModelIndex& index, int width) const;
  int auditHeight(const LedgerDisplayRow& row, LedgerCardKind kind, bool wide) const;
  void paintDetail(QPainter* painter, const QRect& rect, const QModelIndex& index,
                   bool focused) const;
  void paintSummary(QPainter* painter, const QRect& rect, const LedgerDisplayRow& row,
                    bool focused) const;
  void paintEmpty(QPainter* painter, const QRect& rect, const QModelIndex& index) const;

  QListView* view_;
  LedgerListModel* model_;
  bool addToInventory_ = false;
  QString animatingKey_;
  double animatingFrom_ = 0;
  double progress_ = 1;
};
