#pragma once
// The sales page: wholesale customers on one tab; on the other the retail sale form, or the
// retail rows (default row, retail customers and sales agents) in multi-row mode.

#include <QAbstractListModel>
#include <QStyledItemDelegate>
#include <QWidget>

#include "models/customer.h"
#include "models/sale.h"
#include "widgets/navigator.h"

class QCheckBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;
class QTabBar;
class QToolButton;
class SaleFormPage;
class SalePage;

// One row of the wholesale list or the retail multi-row list.
struct CustomerListRow {
  enum class Kind { customer, defaultRetail, retailCustomer, agent };
  Kind kind = Kind::customer;
  Customer customer;
  QList<Customer> agentCustomers;
};

class CustomerListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role {
    NameRole = Qt::UserRole + 1,
    PhoneLineRole,
    BalanceLineRole,
    BalanceOwesRole,
    ReviewStatusRole,
    KindRole,
    // "Not sent" / "Not accepted by the shop" for a customer the shop never recorded, else "".
    StandingRole
  };
  using QAbstractListModel::QAbstractListModel;
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  void reset(QList<CustomerListRow> rows);
  const QList<CustomerListRow>& rows() const { return rows_; }

 private:
  QList<CustomerListRow> rows_;
};

class CustomerListDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  enum class Part { row, edit, remove, confirm, restore, revert };
  CustomerListDelegate(SalePage* page, QListView* view);
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QRect hitRect(const QModelIndex& index, Part part) const;
  // Where a row's name is drawn, in view coordinates.
  QRect nameRect(const QModelIndex& index) const;
  // Which buttons a row offers now (review controls or edit/delete by permission).
  QList<Part> partsOf(const QModelIndex& index) const;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;

 private:
  SalePage* page_;
  QListView* view_;
};

class SalePage : public QWidget, public PopGuard {
  Q_OBJECT

 public:
  explicit SalePage(QWidget* parent = nullptr);
  bool allowPop() override;

  int tabIndex() const { return tabIndex_; }
  void setTab(int index);
  QTabBar* tabBar() const { return tabs_; }
  QLineEdit* searchField() const { return search_; }
  QToolButton* closeSearchButton() const { return closeSearch_; }
  // Narrow, with the search field focused: the bar holds only the field and a way back.
  bool searchMode() const { return narrow_ && searchFocused_; }
  void closeSearch();
  QCheckBox* multiRowSwitch() const { return multiRow_; }
  QListView* wholesaleList() const { return wholesale_; }
  QListView* retailList() const { return retail_; }
  CustomerListDelegate* wholesaleDelegate() const { return wholesaleDelegate_; }
  CustomerListDelegate* retailDelegate() const { return retailDelegate_; }
  QLabel* emptyLabel() const { return empty_; }
  QLabel* titleLabel() const { return title_; }
  QPushButton* floatingButton() const { return fab_; }
  SaleFormPage* embeddedRetailForm() const { return retailForm_; }
  void rebuild();

  void openSaleForm(const Customer& customer);
  void openRetailForm(const QString& customerId, const QString& name, const QString& phone);
  void editCustomer(const Customer& customer);
  void deleteCustomer(const Customer& customer);
  void runReview(const Customer& customer, CustomerListDelegate::Part part);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The constructor's parts, in the order they are built.
  QHBoxLayout* buildTopBar();
  void buildLists();
  const Sale& retailSaleToOpen();
  QHBoxLayout* buildFabLine();
  void buildTabs();
  void connectToState();

  bool multiRowMode() const;
  void refreshChrome();
  void addButtonPressed();

  int tabIndex_ = 0;
  bool narrow_ = false;
  bool searchFocused_ = false;
  Sale retailSale_;
  QLabel* title_;
  QLineEdit* search_;
  QToolButton* closeSearch_;
  QCheckBox* multiRow_;
  QWidget* multiRowBox_;
  QTabBar* tabs_;
  QStackedWidget* stack_;
  QListView* wholesale_;
  QListView* retail_;
  CustomerListModel* wholesaleModel_;
  CustomerListModel* retailModel_;
  CustomerListDelegate* wholesaleDelegate_;
  CustomerListDelegate* retailDelegate_;
  QLabel* empty_;
  QPushButton* fab_;
  SaleFormPage* retailForm_ = nullptr;
  QStackedWidget* retailStack_;
};
