#pragma once
// The sales of one customer (or of the retail scope) as cards, interleaved by date with the
// customer's payments, with the balance, the running total and, in retail mode, quick sell.
// The list is a model/view list: folded cards and saved payments are painted by a delegate;
// only an unfolded card or a payment being typed gets a real widget.

#include <QPointer>
#include <QWidget>

#include "models/sale.h"
#include "pages/sales/payment_row_ui.h"
#include "pages/sales/sale_cart_card.h"
#include "pages/sales/sale_form_delegate.h"
#include "pages/sales/sale_form_entries_model.h"
#include "viewmodels/sale_form_list.h"
#include "widgets/navigator.h"

class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class QuickSellPanel;
class SaleFormPage;

class SaleFormPage : public QWidget, public PopGuard {
  Q_OBJECT

 public:
  SaleFormPage(const Sale& sale, bool embedded, bool isRetail, QWidget* parent = nullptr);
  ~SaleFormPage() override;

  bool allowPop() override;
  bool anyUnsaved() const;

  const QString& scopeCustomerId() const { return scope_; }
  // Every card, newest first. A folded stored sale's rows load when its card is first painted,
  // unfolded or acted on; loadedCard() loads them.
  const QList<SaleCardHandle>& cards() const { return cards_; }
  const SaleCardHandle& loadedCard(qsizetype index) const;
  const QList<PaymentRowHandle>& paymentRows() const { return payments_; }
  QListView* listView() const { return list_; }
  SaleFormEntriesModel* model() const { return model_; }
  SaleFormDelegate* delegate() const { return delegate_; }
  QLabel* balanceLabel() const { return balance_; }
  QLabel* totalLabel() const { return total_; }
  QLabel* emptyLabel() const { return empty_; }
  QWidget* cardWidgetFor(const SaleCardState* state) const;
  QuickSellPanel* quickSellPanel() const { return quickSell_; }

  bool canCreateSale() const;
  bool canUpdateSale() const;
  bool canDeleteSale() const;
  bool canMutateSale() const { return canCreateSale() || canUpdateSale(); }
  bool canManageCustomerPayments() const;
  bool isPaymentReadOnly() const { return !canMutateSale() || !canManageCustomerPayments(); }
  double defaultTaxPercentage() const { return taxEnabled_ ? taxPercentage_ : 0; }
  const QString& customerName() const { return customerName_; }
  const QString& phone() const { return phone_; }
  double scopeBalance() const;

  void addSaleCard();
  void tryAddPaymentRow();
  // "Save" on a row being typed, "Edit" on a saved one; delete of a row.
  void editOrSavePayment(const PaymentRowHandle& row);
  void removePayment(const PaymentRowHandle& row);
  // The folded card's delete button: shown and pressed under the header's rules.
  bool canDeleteFolded(const QModelIndex& index) const;
  void deleteFolded(const SaleCardHandle& card);
  // What a folded card shows of its review: nothing, the owner's buttons or the staff chip.
  enum class FoldedReview { none, buttons, chip };
  FoldedReview foldedReview(const QModelIndex& index) const;
  // The folded card's confirm, or its restore/revert, through the unfolded card's operations.
  void reviewFolded(const SaleCardHandle& card, bool confirm);
  void toggleExpanded(const SaleCardState* state);
  void setQuickSellMode(bool on);
  bool quickSellOn() const;

 Q_SIGNALS:
  void closed(bool changed);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  friend class SaleFormEntriesModel;
  // The constructor's parts, top to bottom.
  void buildHeader(QVBoxLayout* column);
  void buildModeToggle(QVBoxLayout* column);
  void buildActionBar(QVBoxLayout* column);
  void buildList(QVBoxLayout* column);
  void buildFooter(QVBoxLayout* column);
  void placeContent(QWidget* content);
  void connectToState();
  // Reads the business's tax rate; a blank card not yet saved takes it.
  void applyTaxDefaults();
  void loadCards();
  SaleCardHandle newBlankCard();
  SaleCardHandle cardFor(const Sale& sale, bool expanded);
  void refreshDefaultCategory();
  void handleSalesChanged();
  void flushPendingSalesSyncIfSafe();
  void syncCards();
  void loadAllCards() const;
  void onCardSaved();
  void onCardDeleted(const SaleCardState* state);
  void loadCustomerPayments();
  void refreshHeader();
  void refreshTotal();
  void refreshList();
  void refreshCard(const SaleCardState* state);
  void placeIndexWidget(int row);
  SaleCardSetup setupFor();
  // The setup of one card, whose deletion drops it from the page.
  SaleCardSetup setupForCard(const SaleCardHandle& card);
  void savePaymentRow(const PaymentRowHandle& row);
  void deletePaymentRow(const PaymentRowHandle& row);
  void refreshModeVisibility();

  QString customerName_;
  QString customerId_;
  QString phone_;
  QString scope_;
  // The receipt number a new sale handed in already drew; the first blank card takes it, so a
  // form opened on a new sale draws no second number.
  qint64 handedNumber_ = 0;
  bool embedded_;
  bool isRetail_;
  bool pendingSalesSync_ = false;
  bool taxEnabled_ = false;
  double taxPercentage_ = 0;
  std::optional<QString> agentName_;
  QString defaultCategory_;  // the first category offered, for new rows
  int nextPaymentRowIndex_ = 0;
  QList<SaleCardHandle> cards_;
  QList<PaymentRowHandle> payments_;
  QList<PaymentRowState*> busyPayments_;

  QLabel* balance_ = nullptr;
  QLabel* agent_ = nullptr;
  QLabel* total_ = nullptr;
  QLabel* empty_ = nullptr;
  QWidget* actionBar_ = nullptr;
  QWidget* modeToggle_ = nullptr;
  QStackedWidget* body_ = nullptr;
  QListView* list_ = nullptr;
  SaleFormEntriesModel* model_ = nullptr;
  SaleFormDelegate* delegate_ = nullptr;
  QuickSellPanel* quickSell_ = nullptr;
  QList<QMetaObject::Connection> connections_;
};
