#pragma once
// The printable image of one purchase row: the purchase receipt or the out pass, 420 wide and
// at least 594 high. It only shows what the content builder worked out.

#include <QFrame>

#include "viewmodels/purchase_receipt_content.h"

class PurchaseReceipt : public QFrame {
  Q_OBJECT

 public:
  static constexpr int kWidth = 420;
  static constexpr int kMinimumHeight = 594;

  explicit PurchaseReceipt(const PurchaseReceiptInput& input, QWidget* parent = nullptr);
  const PurchaseReceiptContent& content() const { return content_; }

 private:
  PurchaseReceiptContent content_;
};
