#pragma once
// One party's purchase, entered row by row beside the party's payments, newest first. The page
// edits its own copy of the purchase and writes it at fixed moments (a row saved, opened again,
// deleted or restored, a payment deleted, leaving); a saved row for the inventory brings its
// stock in as one batch. Collapsed rows and saved payments are painted by the delegate; only an
// open row or a payment being typed gets a real widget.

#include <QAbstractListModel>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "models/purchase.h"
#include "pages/sales/saved_payment_layout.h"
#include "state/app_state.h"
#include "state/form_memory_suggestion.h"
#include "state/removed_expense_line.h"
#include "viewmodels/purchase_payment.h"
#include "viewmodels/purchase_row.h"
#include "viewmodels/sale_form_list.h"
#include "widgets/navigator.h"

class QCheckBox;
class QHBoxLayout;
class QLabel;
class QListView;
class QPushButton;
class PurchaseFormPage;
class PurchaseRowCard;

using PurchasePaymentHandle = std::shared_ptr<PurchasePaymentRowUI>;

class PurchaseFormEntriesModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role {
    IsPaymentRole = Qt::UserRole + 1,
    TitleRole,     // the product, "Row n" on a blank draft, "New Item" / "Payment #n"
    SubtitleRole,  // date and time
    CategoryRole,
    QtyRole,    // "Qty: 3.0"
    RateRole,   // "Rate: 40.00"
    PayRole,    // "Pay: 0.00"
    SaleRole,   // "Sale: 150.00" or ""
    TotalRole,  // the row total / the payment amount, two decimals
    SavedRole,
    ExpandedRole,
    LineIdRole,
    MethodRole,      // a payment's method label
    ReviewChipRole,  // "Pending delete" / "Pending edit" on a payment waiting for review
  };
  explicit PurchaseFormEntriesModel(PurchaseFormPage* page);
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  void reset(QList<SaleListEntryRef> entries);
  const QList<SaleListEntryRef>& entries() const { return entries_; }

 private:
  PurchaseFormPage* page_;
  QList<SaleListEntryRef> entries_;
};

class PurchaseFormDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  enum class Part { row, total, receipt, remove, toggle };
  explicit PurchaseFormDelegate(PurchaseFormPage* page);
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const override;
  // Where a part of an entry lies, in view coordinates; empty when the entry has none.
  QRect hitRect(const QModelIndex& index, Part part) const;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;
  // Where a saved payment's title, amount, method and date go on its card in a narrow list
  // (`narrow` false: the wide row's own places apply).
  SavedPaymentLayout paymentLayout(const QRect& card, const QModelIndex& index) const;
  QRect cardOf(const QModelIndex& index) const;

 private:
  bool wide() const;
  void paintRow(QPainter* painter, const QRect& card, const QModelIndex& index) const;
  void paintPayment(QPainter* painter, const QRect& card, const QModelIndex& index) const;
  void paintWidePayment(QPainter* painter, const QRect& card, const QModelIndex& index) const;
  PurchaseFormPage* page_;
};

class PurchaseFormPage : public QWidget, public PopGuard {
  Q_OBJECT

 public:
  explicit PurchaseFormPage(const Purchase& purchase, QWidget* parent = nullptr);
  ~PurchaseFormPage() override;

  bool allowPop() override;

  // ---- what the screen shows
  const Purchase& currentPurchase() const { return current_; }
  const QList<PurchaseRowUI>& rows() const { return rows_; }
  const QList<PurchasePaymentHandle>& paymentRows() const { return payments_; }
  QListView* listView() const { return list_; }
  PurchaseFormEntriesModel* model() const { return model_; }
  PurchaseFormDelegate* delegate() const { return delegate_; }
  QLabel* balanceLabel() const { return balance_; }
  QLabel* totalLabel() const { return total_; }
  QLabel* receiptChip() const { return receiptChip_; }
  QCheckBox* addToInventorySwitch() const { return switch_; }
  QPushButton* addRowButton() const { return addRow_; }
  QPushButton* addPaymentButton() const { return addPayment_; }
  // The open card of a row, when it has one.
  PurchaseRowCard* cardFor(const QString& lineId) const;
  bool isWide() const;
  double totalAmount() const;
  // The total of every row but the one keyed `lineId`: what that row adds to.
  double totalAmountWithout(const QString& lineId) const;

  // ---- permissions, asked when read
  bool canCreatePurchase() const;
  bool canMutatePurchase() const;
  bool isReadOnly() const { return !canMutatePurchase(); }
  bool canDeletePurchase() const;
  bool canManagePayments() const;
  bool isLocked(const PurchaseRowUI& row) const { return row.isSaved || isReadOnly(); }

  // ---- rows
  PurchaseRowUI* rowById(const QString& lineId);
  int rowPosition(const QString& lineId) const;
  void addRow();
  void editRow(const QString& lineId, const std::function<void(PurchaseRowUI&)>& change);
  // The quantity field's guard; false when the edit was refused (the field goes back).
  bool editQuantity(const QString& lineId, const QString& text);
  void applyProductSuggestion(const QString& lineId, const FormMemorySuggestion& suggestion);
  void fillPayWithTotal(const QString& lineId);
  void toggleExpanded(const QString& lineId);
  void toggleRowSaved(const QString& lineId);
  void deleteRowWithUndo(const QString& lineId);
  void undoDelete();
  void pickRowDateTime(const QString& lineId);
  void shareRow(const QString& lineId);
  QStringList categoryOptions();
  void setAddToInventoryDefault(bool on);

  // ---- payments
  double pendingBalance() const;
  void tryAddPaymentRow();
  void togglePaymentSaved(const PurchasePaymentHandle& row);
  void deletePaymentRow(const PurchasePaymentHandle& row);
  QString paymentChip(const PurchasePaymentRowUI& row) const;

  // The write at the fixed moments. False when nothing may go on: the write failed (its error
  // is shown), the purchase changed elsewhere, or emptying it was refused.
  bool autoSave();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  friend class PurchaseFormEntriesModel;
  QHBoxLayout* buildPartyLine(const QString& partyName);
  QHBoxLayout* buildBalanceLine();
  QHBoxLayout* buildActions();
  QListView* buildList();
  QWidget* buildFooter();
  void buildInventorySwitch(QHBoxLayout* bar);
  void connectToState();
  void readAddToInventorySetting();
  void loadEntries();
  void saveRow(const QString& lineId, PurchaseRowUI& found);
  void addSavedRowStock(const QString& lineId, const PurchaseRowUI& before);
  void reopenRow(const QString& lineId, PurchaseRowUI& found);
  void onPurchaseChanged();
  void onAddToInventoryChanged();
  void reloadKeepingUnsaved(const Purchase& held);
  // Takes in a purchase changed elsewhere (keeping unsaved rows) and says so; true when it did.
  bool reloadIfStale();
  std::optional<Purchase> heldPurchase() const;
  void loadPayments();
  void refreshList();
  void refreshHeader();
  void refreshTotal();
  void placeIndexWidget(int row);
  void closeSelf();
  bool addStock(const PurchaseRowUI& row);
  // Takes the row's stock out; false (error shown) when that failed, with any part put back.
  bool removeStock(const PurchaseRowUI& row);
  void putStockBack(const PurchaseRowUI& row);
  void insertRow(int index, const PurchaseRowUI& row);
  QString partyId() const { return current_.partyId.trimmed(); }
  void forgetUndo();

  Purchase opened_;
  Purchase current_;
  std::optional<DateTime> lastSeenUpdatedAt_;
  QList<PurchaseRowUI> rows_;
  QList<PurchasePaymentHandle> payments_;
  QList<PurchasePaymentRowUI*> busyPayments_;
  int nextPaymentSeq_ = 0;
  bool addToInventoryDefault_ = false;
  bool ownWrite_ = false;
  bool closing_ = false;
  bool saving_ = false;
  bool savePending_ = false;
  bool discarding_ = false;
  bool closed_ = false;
  bool busy_ = false;
  std::optional<QString> lastSaveError_;
  std::optional<PurchaseRowUI> undoRow_;
  int undoIndex_ = -1;
  QList<RemovedExpenseLine> undoExpenseLines_;
  QStringList categoryCache_;
  QList<qint64> categoryKey_;

  QCheckBox* switch_ = nullptr;
  QLabel* balance_ = nullptr;
  QLabel* total_ = nullptr;
  QLabel* receiptChip_ = nullptr;
  QPushButton* addRow_ = nullptr;
  QPushButton* addPayment_ = nullptr;
  QListView* list_ = nullptr;
  PurchaseFormEntriesModel* model_ = nullptr;
  PurchaseFormDelegate* delegate_ = nullptr;
  QList<QMetaObject::Connection> connections_;
};
