#pragma once
// The sale form's merged list of sale cards and customer payments as a list model.

#include <QAbstractListModel>

#include "viewmodels/sale_form_list.h"

class SaleFormPage;

// The merged list as a model; the texts the delegate paints are its roles.
class SaleFormEntriesModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role {
    IsPaymentRole = Qt::UserRole + 1,
    TitleRole,       // "Sale #n" / "Payment #n"
    SubtitleRole,    // date and time
    SummaryRole,     // products of a folded card / the method label of a payment
    TotalRole,       // "Total x.xx" / the amount
    CashCreditRole,  // "Cash" / "Credit"
    SavedRole,       // "(saved)" or ""
    ExpandedRole,
    ReviewStatusRole,
    ReviewChipRole,  // "Pending delete" / "Pending edit" while the sale waits for review, else ""
    // A narrow folded card's block: the listed rows' names and "xQty", "+N more" or "", and
    // the figure on its total line.
    SummaryNamesRole,
    SummaryQuantitiesRole,
    MoreRowsRole,
    GrandTotalRole,
  };

  explicit SaleFormEntriesModel(SaleFormPage* page);
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  void reset(QList<SaleListEntryRef> entries);
  const QList<SaleListEntryRef>& entries() const { return entries_; }
  void refreshRow(int row);

 private:
  SaleFormPage* page_;
  QList<SaleListEntryRef> entries_;
};
