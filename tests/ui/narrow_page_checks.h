#pragma once
// What a page must keep in a narrow window: the window need not grow, nothing scrolls sideways,
// and every text a person reads, in a label or painted in a list row, shows whole or ends in "…".

#include <gtest/gtest.h>

#include <QAbstractItemDelegate>
#include <QListView>
#include <QScrollBar>
#include <QStyleOptionViewItem>

#include "support/painted_texts.h"
#include "support/text_fit_checks.h"

namespace NarrowChecks {

inline void expectNoSidewaysScroll(QWidget* page) {
  for (QScrollBar* bar : page->findChildren<QScrollBar*>()) {
    if (bar->orientation() == Qt::Horizontal) {
      EXPECT_FALSE(bar->isVisible())
          << "scrolls sideways: " << bar->parent()->objectName().toStdString();
    }
  }
}

// The texts that the rows in view paint, cut without "…": "row 2: 'text' shows …".
inline QStringList paintedRowTextsCut(QListView* list) {
  QStringList cut;
  const QRect viewport = list->viewport()->rect();
  for (int row = 0; row < list->model()->rowCount(); ++row) {
    const QModelIndex index = list->model()->index(row, 0);
    const QRect at = list->visualRect(index);
    if (!viewport.intersects(at) || list->indexWidget(index)) continue;
    QStyleOptionViewItem option;
    option.initFrom(list->viewport());
    option.rect = at;
    PaintedTexts painted(viewport.size());
    {
      QPainter painter(&painted);
      list->itemDelegate()->paint(&painter, option, index);
    }
    for (const QString& line : painted.cutWithoutEllipsis()) {
      cut << QStringLiteral("row %1: %2").arg(row).arg(line);
    }
  }
  return cut;
}

// The page at the window's width: the window kept that width, nothing scrolls sideways, no
// label or painted row text of its lists is cut without "…".
inline void expectReadableAt(QWidget* window, QWidget* page, int width) {
  EXPECT_EQ(window->width(), width) << "the page fits; the window did not have to grow";
  EXPECT_LE(page->width(), width);
  expectNoSidewaysScroll(page);
  EXPECT_EQ(TextFit::listed(TextFit::textsCutWithoutEllipsis(page)), "");
  for (QListView* list : page->findChildren<QListView*>()) {
    if (!list->isVisibleTo(page) || !list->model()) continue;
    EXPECT_EQ(TextFit::listed(paintedRowTextsCut(list)), "") << list->objectName().toStdString();
  }
}

}  // namespace NarrowChecks
