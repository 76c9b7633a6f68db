/*
 * Walks the window's focus chain from a card to find an editable field inside it, and moves the
 * focus there unless an editable field of the card already holds it.
 */
#include "widgets/first_text_field.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace {

bool takesTyping(QWidget* widget, QWidget* card) {
  // Visibility is judged relative to the card, so the test also works before the card itself is
  // shown.
  if (!widget->isEnabled() || !widget->isVisibleTo(card)) return false;
  if (!(widget->focusPolicy() & Qt::TabFocus)) return false;
  if (auto* line = qobject_cast<QLineEdit*>(widget)) return !line->isReadOnly();
  if (auto* text = qobject_cast<QTextEdit*>(widget)) return !text->isReadOnly();
  if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) return !plain->isReadOnly();
  if (auto* spin = qobject_cast<QAbstractSpinBox*>(widget)) return !spin->isReadOnly();
  return false;
}

}  // namespace

QWidget* firstTextField(QWidget* card) {
  if (!card) return nullptr;
  // The focus chain runs through the whole window; the card's own fields lie on it in Tab order.
  for (QWidget* widget = card->nextInFocusChain(); widget && widget != card;
       widget = widget->nextInFocusChain()) {
    // The chain also passes through widgets outside the card; these are stepped over, and the loop
    // ends once it is back at the card.
    if (card->isAncestorOf(widget) && takesTyping(widget, card)) return widget;
  }
  return nullptr;
}

void focusFirstTextField(QWidget* card) {
  QWidget* focused = QApplication::focusWidget();
  if (focused && card && card->isAncestorOf(focused) && takesTyping(focused, card)) return;
  if (QWidget* field = firstTextField(card)) field->setFocus(Qt::OtherFocusReason);
}
