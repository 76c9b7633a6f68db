/*
 * Spells a sale's review action as a bare value name and as a prefixed form built on that name, so
 * both spellings change together.
 */
#include "state/sale_review_action.h"

QString saleReviewActionName(SaleReviewAction action) {
  switch (action) {
    case SaleReviewAction::pendingDelete:
      return QStringLiteral("pendingDelete");
    case SaleReviewAction::pendingEdit:
      return QStringLiteral("pendingEdit");
    case SaleReviewAction::confirmDelete:
      return QStringLiteral("confirmDelete");
    case SaleReviewAction::confirmEdit:
      return QStringLiteral("confirmEdit");
    case SaleReviewAction::restore:
      return QStringLiteral("restore");
    case SaleReviewAction::revert:
      return QStringLiteral("revert");
  }
  // Reached only by a value outside the enumerators; toString then gives the prefix alone.
  return {};
}

QString toString(SaleReviewAction action) {
  return QStringLiteral("SaleReviewAction.") + saleReviewActionName(action);
}
