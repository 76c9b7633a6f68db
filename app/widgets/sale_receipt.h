#pragma once
// The printable image of one sale: the sale receipt or the out pass. It only shows what the
// receipt builder worked out. It is 420 wide and at least 594 high; a receipt with more lines
// than fit grows in height so nothing is cut.

#include <QFrame>

#include "viewmodels/sale_receipt_content.h"

class SaleReceipt : public QFrame {
  Q_OBJECT

 public:
  static constexpr int kWidth = 420;
  static constexpr int kMinimumHeight = 594;

  explicit SaleReceipt(const SaleReceiptInput& input, QWidget* parent = nullptr);
  const SaleReceiptContent& content() const { return content_; }

 private:
  SaleReceiptContent content_;
};
