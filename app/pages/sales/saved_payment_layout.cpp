#include "pages/sales/saved_payment_layout.h"

#include <algorithm>

SavedPaymentLayout savedPaymentLayout(const QRect& text, int cardWidth, int actionsLeft,
                                      int titleWidth, int amountWidth, int methodWidth) {
  SavedPaymentLayout layout;
  constexpr int kLine = 22;
  constexpr int kSmallLine = 18;
  if (cardWidth >= SavedPaymentLayout::kNarrowCardWidth) {
    layout.title = QRect(text.left(), text.top(), 160, kLine);
    layout.date = QRect(text.left(), text.top() + kLine, 200, kSmallLine);
    const QRect tail(text.left() + 200, text.top(), text.width() - 200, text.height());
    layout.amount = tail.adjusted(0, 0, -200, 0);
    layout.method = QRect(tail.left(), tail.top(), std::max(0, tail.width() - 420), tail.height());
    return layout;
  }
  layout.narrow = true;
  const int end = actionsLeft - 8;
  const int room = std::max(0, end - text.left());
  // Widths come measured in whole pixels, rounded; a text given its rounded width can still be
  // cut ("Payment …" for "Payment #1"), so each text gets one pixel more than it measured.
  titleWidth += 1;
  methodWidth += 1;
  // The amount first; the title ("Payment #n") takes what is left.
  const int amount = std::min(amountWidth, room);
  const int title = std::min(titleWidth, std::max(0, room - amount - 8));
  layout.title = QRect(text.left(), text.top(), title, kLine);
  const int amountLeft = text.left() + title + 8;
  layout.amount = QRect(amountLeft, text.top(), std::max(0, end - amountLeft), kLine);
  const int method = std::min(methodWidth, room);
  layout.method = QRect(text.left(), text.top() + kLine, method, kSmallLine);
  const int dateLeft = text.left() + method + 6;
  layout.date = QRect(dateLeft, text.top() + kLine, std::max(0, end - dateLeft), kSmallLine);
  return layout;
}
