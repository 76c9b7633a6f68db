#pragma once
// The purchases page: the parties (suppliers) with what is still owed to each, searched by
// name or phone; a party is added, edited, deleted or reviewed here, and opened on its latest
// purchase in the purchase form. The list is a model/view list painted by a delegate.

#include <QAbstractListModel>
#include <QStyledItemDelegate>
#include <QWidget>

#include "models/party.h"

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QToolButton;
class PurchasePage;

class PartyListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role {
    NameRole = Qt::UserRole + 1,
    PhoneLineRole,
    BalanceLineRole,
    BalanceOwesRole,
    ReviewStatusRole,
    PartyIdRole
  };
  using QAbstractListModel::QAbstractListModel;
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  void reset(QList<Party> parties);
  const QList<Party>& parties() const { return parties_; }

 private:
  QList<Party> parties_;
};

class PartyListDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  enum class Part { row, edit, remove, confirm, restore, chip };
  PartyListDelegate(PurchasePage* page, QListView* view);
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QRect hitRect(const QModelIndex& index, Part part) const;
  // Where the party's name is drawn: a line as tall as the face that draws it needs.
  QRect nameRect(const QModelIndex& index) const;
  // The buttons a card offers now: review controls, or edit/delete by permission.
  QList<Part> partsOf(const QModelIndex& index) const;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;

 private:
  PurchasePage* page_;
  QListView* view_;
};

class PurchasePage : public QWidget {
  Q_OBJECT

 public:
  explicit PurchasePage(QWidget* parent = nullptr);
  ~PurchasePage() override;

  QLineEdit* searchField() const { return search_; }
  QToolButton* closeSearchButton() const { return closeSearch_; }
  QListView* listView() const { return list_; }
  PartyListModel* model() const { return model_; }
  PartyListDelegate* delegate() const { return delegate_; }
  QLabel* emptyLabel() const { return empty_; }
  QLabel* titleLabel() const { return title_; }
  QPushButton* addButton() const { return add_; }
  // Narrow, with the search field focused: the bar holds only the field and a way back.
  bool searchMode() const { return narrow_ && searchFocused_; }

  // Rebuilds the rows when the parties they show changed, else repaints their balances.
  void followPartyList();
  void rebuild();
  void closeSearch();
  void showAddPartyDialog();
  void selectParty(const Party& party);
  void editParty(const Party& party);
  void deleteParty(const Party& party);
  void runReview(const Party& party, PartyListDelegate::Part part);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void refreshChrome();

  bool narrow_ = false;
  bool searchFocused_ = false;
  bool hasParties_ = false;
  QLabel* title_;
  QLineEdit* search_;
  QToolButton* closeSearch_;
  QListView* list_;
  PartyListModel* model_;
  PartyListDelegate* delegate_;
  QLabel* empty_;
  QPushButton* add_;
};
