#pragma once
// The items screen: the held items with their stock and price, a form that adds items by hand,
// and the edit, delete and review actions on each card.

#include <QAbstractListModel>
#include <QStyledItemDelegate>
#include <QWidget>

#include "models/item.h"

class AddItemPage;
class MemoryTextField;
class QComboBox;
class QFontMetrics;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;

// The start of an item card's second line, "Category | Stock: ", for a line `width` wide that
// ends with `stockText`: the category alone is cut with "…" when the line is short.
QString itemSubtitlePrefix(const QFontMetrics& metrics, const QString& category,
                           const QString& stockText, int width);

class ItemListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role {
    NameRole = Qt::UserRole + 1,
    CategoryRole,
    StockTextRole,
    NoStockRole,
    PriceTextRole,
    ReviewStatusRole,
    ItemIdRole
  };
  using QAbstractListModel::QAbstractListModel;
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  void reset(QList<Item> items);
  const QList<Item>& items() const { return items_; }

 private:
  QList<Item> items_;
};

class ItemListDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  enum class Part { row, edit, remove, confirm, restore, revert };
  ItemListDelegate(AddItemPage* page, QListView* view);
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QRect hitRect(const QModelIndex& index, Part part) const;
  // Where the price is drawn, and the "Pending …" chip a staff device sees (none without one).
  QRect priceRect(const QModelIndex& index) const;
  QRect chipRect(const QModelIndex& index) const;
  // The buttons a card offers now: review actions, or edit and delete by permission.
  QList<Part> partsOf(const QModelIndex& index) const;
  static QString tipOf(Part part, int reviewStatus);
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;

 private:
  QString chipText(const QModelIndex& index) const;

  AddItemPage* page_;
  QListView* view_;
};

class AddItemPage : public QWidget {
  Q_OBJECT

 public:
  explicit AddItemPage(QWidget* parent = nullptr);

  QLineEdit* searchField() const { return search_; }
  MemoryTextField* nameField() const { return name_; }
  QComboBox* categoryField() const { return category_; }
  QLineEdit* quantityField() const { return quantity_; }
  QLineEdit* priceField() const { return price_; }
  // The refusal under a quantity or price that is not a number; hidden otherwise.
  QLabel* quantityError() const { return quantityError_; }
  QLabel* priceError() const { return priceError_; }
  QPushButton* addButton() const { return add_; }
  QListView* list() const { return list_; }
  ItemListModel* model() const { return model_; }
  ItemListDelegate* delegate() const { return delegate_; }
  QLabel* emptyLabel() const { return empty_; }
  QLabel* totalLabel() const { return total_; }
  QString selectedCategory() const { return selectedCategory_; }

  void rebuild();
  void save();
  void editItem(const Item& item);
  void deleteItem(const Item& item);
  void runPart(const Item& item, ItemListDelegate::Part part);
  // The card's actions as a menu at `where` (keyboard: Menu key or Shift+F10).
  void showActionsMenu(const QModelIndex& index, const QPoint& where);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLineEdit* buildSearchField();
  QWidget* buildNewItemCard();
  void buildListAndEmptyText();
  QHBoxLayout* buildFooter();
  void syncWhenLeaving();
  void setFieldTabOrder();
  void connectEditing();
  void connectToState();
  void applyAccess();
  void refreshCategories();

  QString selectedCategory_ = QStringLiteral("General");
  QLineEdit* search_;
  MemoryTextField* name_;
  QComboBox* category_;
  QLineEdit* quantity_;
  QLineEdit* price_;
  QLabel* quantityError_;
  QLabel* priceError_;
  QPushButton* add_;
  QListView* list_;
  ItemListModel* model_;
  ItemListDelegate* delegate_;
  QLabel* empty_;
  QLabel* total_;
};
