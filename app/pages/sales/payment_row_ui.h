#pragma once
// A customer payment row of the sale form while it can be typed into: amount, method, bank
// and cheque number, with "Save" and delete. Its data lives in the page's PaymentRowState.

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

#include "viewmodels/payment_row_state.h"

class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;

using PaymentRowHandle = std::shared_ptr<PaymentRowState>;

struct PaymentRowActions {
  int number = 1;
  // The permission that shows "Save"/"Edit": customer payments on the sale form, party
  // payments on the purchase form.
  QString permission = QStringLiteral("customer_payments.create");
  bool readOnly = false;
  bool canManage = false;  // "Save"/"Edit" and delete are offered
  bool busy = false;
  std::function<void()> onSaveOrEdit;
  std::function<void()> onDelete;
  std::function<void()> onPickDate;
  std::function<void()> onPickBank;
  // Esc on a stored payment under edit: back to the stored values.
  std::function<void()> onRestore;
};

class PaymentRowUI : public QWidget {
  Q_OBJECT

 public:
  PaymentRowUI(PaymentRowHandle row, PaymentRowActions actions, QWidget* parent = nullptr);
  QLineEdit* amountField() const { return amount_; }
  QComboBox* methodField() const { return method_; }
  QPushButton* saveButton() const { return save_; }

 protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QPushButton* buildDateButton(bool readOnly);
  QLabel* buildTitle();
  QLineEdit* buildAmountField(bool readOnly);
  QComboBox* buildMethodField(bool readOnly);
  void addSaveAndDelete(QHBoxLayout* line);
  QHBoxLayout* buildBankLine();

  PaymentRowHandle row_;
  PaymentRowActions actions_;
  QLineEdit* amount_ = nullptr;
  QComboBox* method_ = nullptr;
  QPushButton* save_ = nullptr;
};
