#pragma once
// Checks on what a person can read of a screen's labels: a one-line text must show whole or end
// in "…", and no text may lie under a widget drawn over the page (a card, a dialog).

#include <QFontMetricsF>
#include <QLabel>
#include <QStringList>
#include <QStyle>
#include <QWidget>
#include <cmath>
#include <string>

namespace TextFit {

// The label's rect in `root`, clipped by every parent on the way (a scroll area's viewport, a
// card): the part of the label a person can see.
inline QRect shownRect(const QWidget* widget, const QWidget* root) {
  QRect shown(widget->mapTo(root, QPoint(0, 0)), widget->size());
  for (const QWidget* parent = widget->parentWidget(); parent && parent != root;
       parent = parent->parentWidget()) {
    shown &= QRect(parent->mapTo(root, QPoint(0, 0)), parent->size());
  }
  return shown & root->rect();
}

inline bool isShown(const QLabel* label, const QWidget* root) {
  return label->isVisibleTo(root) && !label->text().isEmpty() && label->pixmap().isNull() &&
         !shownRect(label, root).isEmpty();
}

// Where the label draws its text, in `root`'s coordinates: the whole label for a text of
// several lines, the measured line otherwise.
inline QRect textRect(const QLabel* label, const QWidget* root) {
  if (label->wordWrap() || label->textFormat() == Qt::RichText ||
      label->text().contains(QLatin1Char('\n'))) {
    return shownRect(label, root);
  }
  const QRect room = label->contentsRect().adjusted(label->margin(), 0, -label->margin(), 0);
  const int width =
      static_cast<int>(std::ceil(QFontMetricsF(label->font()).horizontalAdvance(label->text())));
  int left = room.left();
  const Qt::Alignment align = QStyle::visualAlignment(label->layoutDirection(), label->alignment());
  if (align & Qt::AlignRight) left = room.right() + 1 - width;
  if (align & Qt::AlignHCenter) left = room.left() + (room.width() - width) / 2;
  return QRect(label->mapTo(root, QPoint(left, room.top())), QSize(width, room.height()));
}

// One line per label under `root` whose one-line text a person sees only in part and that does
// not end in "…" ("label 'text' shows x..y of a..b"), or whose wrapped text needs more height
// than the label has.
inline QStringList textsCutWithoutEllipsis(const QWidget* root) {
  QStringList cut;
  for (const QLabel* label : root->findChildren<QLabel*>()) {
    if (!isShown(label, root) || label->textFormat() == Qt::RichText) continue;
    if (label->wordWrap()) {
      // A text of several lines is cut when its lines need more height than the label got.
      const int needed = label->heightForWidth(label->width());
      if (needed > label->height() + 1) {
        cut << QStringLiteral("%1 '%2' needs %3 pixels of height and has %4")
                   .arg(label->objectName(), label->text())
                   .arg(needed)
                   .arg(label->height());
      }
      continue;
    }
    if (label->text().contains(QLatin1Char('\n')) || label->text().endsWith(QChar(0x2026))) {
      continue;
    }
    const QRect text = textRect(label, root);
    const QRect shown = shownRect(label, root);
    // One pixel of slack: a text's width is measured with fractions.
    if (text.left() < shown.left() - 1 || text.right() > shown.right() + 1) {
      cut << QStringLiteral("%1 '%2' shows %3..%4 of %5..%6")
                 .arg(label->objectName(), label->text())
                 .arg(shown.left())
                 .arg(shown.right())
                 .arg(text.left())
                 .arg(text.right());
    }
  }
  return cut;
}

// One line per label under `root`, outside `cover`, whose text lies under `cover` (a widget drawn
// over the page, such as a card on a barrier).
inline QStringList textsUnder(const QWidget* cover, const QWidget* root) {
  const QRect covered(cover->mapTo(root, QPoint(0, 0)), cover->size());
  QStringList hidden;
  for (const QLabel* label : root->findChildren<QLabel*>()) {
    if (cover->isAncestorOf(label) || !isShown(label, root)) continue;
    if (covered.intersects(textRect(label, root) & shownRect(label, root))) {
      hidden << QStringLiteral("%1 '%2'").arg(label->objectName(), label->text());
    }
  }
  return hidden;
}

// The findings on one line each, for a test's message; empty when there are none.
inline std::string listed(const QStringList& findings) {
  return findings.join(QLatin1Char('\n')).toStdString();
}

}  // namespace TextFit
