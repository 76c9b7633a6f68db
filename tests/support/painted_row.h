#pragma once
// Paints one row of a list as the list itself does, for tests that read what a delegate draws.

#include <gtest/gtest.h>

#include <QAbstractItemDelegate>
#include <QAbstractItemView>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <memory>

#include "support/painted_texts.h"

inline std::unique_ptr<PaintedTexts> paintListRow(QAbstractItemView* view,
                                                  QAbstractItemDelegate* delegate,
                                                  const QModelIndex& index) {
  QStyleOptionViewItem option;
  option.initFrom(view->viewport());
  option.rect = view->visualRect(index);
  auto painted = std::make_unique<PaintedTexts>(view->viewport()->size());
  QPainter painter(painted.get());
  // As on the list itself, whose painter takes the widget's left-to-right direction.
  painter.setLayoutDirection(view->viewport()->layoutDirection());
  delegate->paint(&painter, option, index);
  return painted;
}

// "چینی 1kg" read right to left as typed: the run holding "kg" lies left of the word's, where a
// name laid on the left-to-right line would put "1" before the word and "kg" after it.
inline ::testing::AssertionResult urduNameKeepsItsOrder(const PaintedTexts& painted,
                                                        const QString& word, const QString& unit) {
  const QString runs = painted.texts().join(QStringLiteral(" | "));
  const int wordAt = painted.leftOfRunHolding(word);
  const int unitAt = painted.leftOfRunHolding(unit);
  if (wordAt < 0 || unitAt < 0)
    return ::testing::AssertionFailure() << "not drawn: " << runs.toStdString();
  if (unitAt >= wordAt)
    return ::testing::AssertionFailure() << "unit right of the word: " << runs.toStdString();
  return ::testing::AssertionSuccess();
}
