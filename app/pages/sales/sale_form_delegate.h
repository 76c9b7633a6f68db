#pragma once
// Paints the sale form's folded sale cards and saved payments, and answers their clicks and
// tool tips; an unfolded card or a payment being typed is a real widget placed over its row.

#include <QStyledItemDelegate>

#include "pages/sales/folded_sale_card.h"

class SaleFormPage;

class SaleFormDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  // A folded card waiting for review shows confirm and restore/revert where delete sits, or, on
  // a code-login device, the chip.
  // A folded card also reports where its texts lie: in the header line when the card is wide,
  // in the summary block below the header when it is narrow (the block is empty when wide).
  enum class Part {
    header,
    receipt,
    remove,
    confirmReview,
    restoreReview,
    reviewChip,
    products,
    total,
    cashCredit,
    saved,
    summaryBlock,
  };
  explicit SaleFormDelegate(SaleFormPage* page);
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // An unfolded card or a payment being typed fills its row above the gap to the next one.
  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const override;
  // Where a part of an entry lies, in view coordinates.
  QRect hitRect(const QModelIndex& index, Part part) const;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;

 private:
  FoldedSaleLayout foldedLayout(const QModelIndex& index, const QRect& card) const;
  void paintFoldedSale(QPainter* painter, const QRect& card, const QModelIndex& index) const;
  void paintPayment(QPainter* painter, const QStyleOptionViewItem& option, const QRect& card,
                    const QModelIndex& index) const;
  void paintReviewOrDelete(QPainter* painter, const QModelIndex& index) const;

  SaleFormPage* page_;
};
