#pragma once
// What a review step does to a sale; the command payload names the value.

#include <QString>

enum class SaleReviewAction {
  pendingDelete,
  pendingEdit,
  confirmDelete,
  confirmEdit,
  restore,
  revert
};

// The bare value name ("confirmDelete"), as the "sale.review" command carries it.
QString saleReviewActionName(SaleReviewAction action);
// "SaleReviewAction." followed by the value name.
QString toString(SaleReviewAction action);
