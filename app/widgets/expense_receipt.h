#pragma once
// The printable image of one expense row, 420 wide and at least 594 high. It only shows what
// the content builder worked out.

#include <QFrame>

#include "viewmodels/expense_receipt_content.h"

class ExpenseReceipt : public QFrame {
  Q_OBJECT

 public:
  static constexpr int kWidth = 420;
  static constexpr int kMinimumHeight = 594;

  explicit ExpenseReceipt(const ExpenseReceiptInput& input, QWidget* parent = nullptr);
  const ExpenseReceiptContent& content() const { return content_; }

 private:
  ExpenseReceiptContent content_;
};
