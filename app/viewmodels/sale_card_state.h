#pragma once
// The data of one sale card on the sale form. The page keeps it per sale, outside any widget,
// so folding, scrolling and re-creating the card's widget never lose what was typed.

#include <QList>
#include <QString>
#include <optional>

#include "core/date_time.h"
#include "models/sale.h"
#include "viewmodels/sale_row.h"

struct SaleCardState {
  // The stored sale as the business state holds it, or a new sale not yet saved.
  Sale sale;
  bool expanded = false;
  bool hasUnsavedChanges = false;
  DateTime date;
  bool isLoan = false;
  QList<SaleRowValues> rows;
  bool editing = false;
  // The stored sale the rows were last loaded from, and its fingerprint, taken only when another
  // copy of the sale arrives: a form loads thousands of cards and compares few of them.
  Sale loadedSale;
  std::optional<QString> loadedFingerprint;
  // Tax percentage and category of rows added on this card.
  double defaultTaxPercentage = 0;
  QString defaultCategory;

  // False for a card made by unloadedForSale until its rows are read from the stored sale: a
  // form holds thousands of cards and paints a few, so it loads a card's rows when the card is
  // first painted, unfolded or acted on. Until then rows is empty; sale, date, isLoan and
  // editing are already those of the sale.
  bool rowsLoaded = true;

  // A card for `sale`: editing when the sale has no live line, rows loaded, flag computed.
  static SaleCardState forSale(const Sale& sale, bool expanded, double defaultTaxPercentage,
                               const QString& defaultCategory);
  // The same card with its rows not yet loaded; loadOnFirstUse() makes it forSale's card.
  static SaleCardState unloadedForSale(const Sale& sale, bool expanded,
                                       double defaultTaxPercentage, const QString& defaultCategory);
  // Loads the rows and computes the unsaved flag, once; nothing after that.
  void loadOnFirstUse();
  // How many rows the card has that are not blank, without loading them.
  int filledRowCount() const;

  SaleRowValues blankRow() const;
  // The stored sale has at least one live line.
  bool isSaved() const;
  bool locked(bool canCreate, bool canUpdate) const;

  // Rows from the stored sale; with `onlyIfChanged`, nothing happens when the sale's
  // fingerprint is the one loaded before. Clears the unsaved flag when it loads.
  void loadRowsFromSale(bool onlyIfChanged);
  // Recomputes the unsaved flag; true when it went from set to clear.
  bool syncUnsavedFlag();

  void addBlankRow() { rows.append(blankRow()); }
  // Removes a row of an unsaved sale; one blank row stays when the last one goes.
  void removeRowLocally(qsizetype index);
};
