#pragma once
// The sale form's merged list of sale cards and customer payments as a list model.

#include <QAbstractListModel>
#include <QStringList>
#include <optional>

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
    SavedRole,  // "(saved)", "Not accepted by the shop" / "Not sent" for a sale never recorded, or
                // ""
    ExpandedRole,
    ReviewStatusRole,
    ReviewChipRole,  // "Pending delete" / "Pending edit" while the sale waits for review, else ""
    // A narrow folded card's block: the listed rows' names and "xQty", "+N more" or "", and
    // the figure on its total line.
    SummaryNamesRole,
    SummaryQuantitiesRole,
    MoreRowsRole,
    GrandTotalRole,
    // A folded card's listed rows and the rows it leaves out, as numbers: enough to size it.
    SummaryLineCountRole,
    MoreRowCountRole,
    // False for a sale the shop never recorded: it prints no receipt.
    ReceiptOfferedRole,
  };

  explicit SaleFormEntriesModel(SaleFormPage* page);
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  void reset(QList<SaleListEntryRef> entries);
  const QList<SaleListEntryRef>& entries() const { return entries_; }
  void refreshRow(int row);

 private:
  // A row's texts, built the first time the row is asked for: of thousands of rows only those
  // painted ever are. Dropped by reset and refreshRow, the ways the page reports a change.
  struct EntryTexts {
    QString title;
    QString subtitle;
    QString summary;
    QString total;
    QString grandTotal;
    QString cashCredit;
    QString saved;
    QStringList names;
    QStringList quantities;
    QString more;
  };
  const EntryTexts& textsOf(int row) const;
  EntryTexts paymentTexts(const SaleListEntryRef& entry) const;
  EntryTexts cardTexts(const SaleListEntryRef& entry) const;

  SaleFormPage* page_;
  QList<SaleListEntryRef> entries_;
  mutable QList<std::optional<EntryTexts>> texts_;
};
