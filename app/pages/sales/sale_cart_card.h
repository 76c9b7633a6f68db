#pragma once
// One sale on the sale form while it is unfolded: the date, the cash/credit choice, the rows
// with their totals, and saving, deleting, review and receipts. Everything typed lives in the
// page's SaleCardState, so this widget can be dropped and made again at any time.

#include <qcoro/qcorotask.h>
#include <QFrame>
#include <QPointer>
#include <functional>

#include "viewmodels/sale_form_list.h"
#include "widgets/screen_messages.h"

class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class SaleRowEditor;

struct SaleCardSetup {
  QString customerName;
  QString phone;
  bool isReadOnly = false;
  bool canCreate = false;
  bool canUpdate = false;
  bool canDelete = false;
  // The page that owns the card's state; messages are shown there and every step after a
  // wait checks that it still holds the state (the card is still shown).
  QPointer<QWidget> page;
  std::function<bool(const SaleCardState*)> isStillShown;
  std::function<void()> onSaved;
  std::function<void()> onDeleted;
  std::function<void()> onUnsavedCleared;
  // The card's state changed outside the widget (fold, save, pick): draw it again.
  std::function<void(const SaleCardState*)> onStateChanged;
  // The card drew itself again at another height.
  std::function<void()> onRelayout;
};

class SaleCartCard : public QFrame {
  Q_OBJECT

 public:
  SaleCartCard(SaleCardHandle state, SaleCardSetup setup, QWidget* parent = nullptr);

  SaleCardState& state() const { return *state_; }
  bool locked() const;
  bool isWide() const { return wide_; }
  QList<SaleRowEditor*> rowEditors() const { return rowEditors_; }
  QPushButton* saveEditButton() const { return saveEdit_; }

  void toggleExpanded();
  void enterEditMode();
  // Leaves edit mode and shows the stored rows again (Esc on a stored sale).
  void cancelEdit();
  void addProduct();
  void setLoan(bool isLoan);
  void rowChanged();
  // Draws the card again from its state.
  void rebuild();
  void focusRowField(int row, int field);
  void deleteProductAt(int index);

  // Each runs on the card's state and page; the widget may be gone when they finish.
  static QCoro::Task<> saveCart(SaleCardHandle state, SaleCardSetup setup, bool silent);
  static QCoro::Task<> deleteSale(SaleCardHandle state, SaleCardSetup setup);
  static QCoro::Task<> discardUnrecordedSale(Sale stored, SaleCardHandle state,
                                             SaleCardSetup setup);
  static QCoro::Task<> deleteProduct(SaleCardHandle state, SaleCardSetup setup, int index);
  static QCoro::Task<> pickDate(SaleCardHandle state, SaleCardSetup setup);
  static QCoro::Task<> confirmReview(SaleCardHandle state, SaleCardSetup setup);
  static QCoro::Task<> restoreOrRevertReview(SaleCardHandle state, SaleCardSetup setup);
  static QCoro::Task<> showReceiptOptions(SaleCardHandle state, SaleCardSetup setup);
  static QCoro::Task<> showReceipt(SaleCardHandle state, SaleCardSetup setup, bool outPass,
                                   QString driver, QString vehicle);

 Q_SIGNALS:
  void refreshRequested();

 protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void refreshTotals();
  QWidget* buildHeader();
  QWidget* buildBody();
  QWidget* buildSaveEditButton(QWidget* body);
  QWidget* buildCashCreditToggle();
  // The header's delete of the whole sale.
  QToolButton* deleteSaleButton();
  QWidget* buildReceiptButton(bool compact);
  void syncUnsaved();

  SaleCardHandle state_;
  SaleCardSetup setup_;
  bool wide_ = true;
  bool saving_ = false;
  int reportedHeight_ = -1;
  QVBoxLayout* layout_;
  QList<SaleRowEditor*> rowEditors_;
  QList<QLabel*> grandTotalLabels_;
  QPushButton* saveEdit_ = nullptr;
};
