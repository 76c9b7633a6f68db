#pragma once
// Paints the saved, folded rows of the expense sheet (an open or unsaved row and an open link
// picker are real widgets over their entries) and answers where each button of a painted row
// lies, with its tooltip.

#include <QStyledItemDelegate>

class FactoryExpenseList;

class ExpenseRowDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  // `toggle` folds a wide row open; `edit` is the compact card's "Edit" bar.
  enum class Part { row, toggle, receipt, link, remove, edit, unlink };
  explicit ExpenseRowDelegate(FactoryExpenseList* list);
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const override;
  // Where a part of a painted row lies, in view coordinates; empty when the row has none.
  QRect hitRect(const QModelIndex& index, Part part) const;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;

  // The height of a painted row of that shape.
  static int paintedHeight(bool wide, bool hasNote, bool hasEditBar);

 private:
  QRect cardOf(const QModelIndex& index) const;
  void paintWide(QPainter* painter, const QRect& card, const QModelIndex& index) const;
  void paintCompact(QPainter* painter, const QRect& card, const QModelIndex& index) const;
  void paintNote(QPainter* painter, const QRect& card, const QModelIndex& index) const;
  void paintButtons(QPainter* painter, const QModelIndex& index) const;
  FactoryExpenseList* list_;
};
