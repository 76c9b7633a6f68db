#pragma once
// Where a saved payment's texts go on its card in the sale form's list. Below a card width the
// amount moves up beside the title and the method comes before the date, so that a narrow
// window cuts the date, never the amount or the method.

#include <QRect>

struct SavedPaymentLayout {
  static constexpr int kNarrowCardWidth = 760;

  bool narrow = false;
  QRect title;
  QRect amount;
  QRect method;
  QRect date;
};

// `text` is the card less its padding; `actionsLeft` the left edge of "Edit" (or of the card's
// end when there are no actions); the widths are those of the texts in their fonts.
SavedPaymentLayout savedPaymentLayout(const QRect& text, int cardWidth, int actionsLeft,
                                      int titleWidth, int amountWidth, int methodWidth);
