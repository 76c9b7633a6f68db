#pragma once
// Quick sell on the retail sale form: a searchable grid of products, the last sold first; a tap
// on "Sell" sells one unit as a sale of its own, holding the undo part deletes the latest such
// sale of that product made here. Tiles are painted by a delegate.

#include <QAbstractListModel>
#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QStyledItemDelegate>
#include <QVariantAnimation>
#include <QWidget>
#include <chrono>

#include "models/item.h"

class QLabel;
class QLineEdit;
class QListView;
class QMouseEvent;
class QuickSellPanel;
class SaleFormPage;

class QuickSellModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role {
    NameRole = Qt::UserRole + 1,
    CategoryRole,
    PriceRole,
    BadgeRole,
    SellTextRole,
    SellEnabledRole,
    UndoEnabledRole,
    HoldRole
  };
  explicit QuickSellModel(QuickSellPanel* panel);
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  void reset(QList<Item> items);
  const QList<Item>& items() const { return items_; }
  void refreshAll();

 private:
  QuickSellPanel* panel_;
  QList<Item> items_;
};

class QuickSellDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  enum class Part { tile, undo, sell };
  explicit QuickSellDelegate(QuickSellPanel* panel);
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QRect hitRect(const QModelIndex& index, Part part) const;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
  // Watches the grid: a double-click on "Sell" is taken with its release.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Whether a tap on "Sell" of `itemId` released at `event` belongs to the last sale: one made
  // while that sale ran, however long it took.
  bool isSecondTap(const QString& itemId, const QMouseEvent* event) const;

  QuickSellPanel* panel_;
  // The last sale's item; the time (in the window system's clock of input events) until which
  // a tap on it belongs to that sale; and the wall clock since its start, for taps that carry
  // no time.
  QString lastSoldItemId_;
  quint64 lastSaleBusyUntil_ = 0;
  QElapsedTimer lastSold_;
  // A double-click on "Sell" was taken; its release is taken too, and nothing after it.
  bool doubleClickOnSell_ = false;
};

class QuickSellPanel : public QWidget {
  Q_OBJECT

 public:
  explicit QuickSellPanel(SaleFormPage* page);

  QLineEdit* searchField() const { return search_; }
  QListView* grid() const { return grid_; }
  QuickSellModel* model() const { return model_; }
  QuickSellDelegate* delegate() const { return delegate_; }
  QLabel* emptyLabel() const { return empty_; }
  void setHoldDuration(std::chrono::milliseconds duration) { holdDuration_ = duration; }

  void rebuild();
  void sellOneUnit(const Item& item);
  void undoLastForItem(const QString& itemId);
  bool isSelling(const QString& itemId) const { return selling_.contains(itemId); }
  bool hasUndo(const QString& itemId) const;
  double holdProgress(const QString& itemId) const { return holds_.value(itemId, 0); }
  void startHold(const QString& itemId);
  void cancelHold(const QString& itemId);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct UndoEntry {
    QString itemId;
    QString itemName;
    QString saleId;
  };

  SaleFormPage* page_;
  QLineEdit* search_;
  QListView* grid_;
  QuickSellModel* model_;
  QuickSellDelegate* delegate_;
  QLabel* empty_;
  QSet<QString> selling_;
  QList<UndoEntry> undoEntries_;
  QHash<QString, double> holds_;
  QHash<QString, QVariantAnimation*> animations_;
  std::chrono::milliseconds holdDuration_{2000};
  bool grid600_ = true;
};
