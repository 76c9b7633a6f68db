#pragma once
// How a card's rows relate to the stored sale: the fingerprint that tells whether the stored
// sale changed, loading rows from it, and whether typed rows still match it.

#include <QList>
#include <QString>

#include "core/date_time.h"
#include "models/sale.h"
#include "viewmodels/sale_row.h"

// One text over the fields a card shows; equal texts mean nothing the card shows changed.
QString saleFingerprint(const Sale& sale);

struct LoadedSaleRows {
  DateTime date;
  bool isLoan = false;
  QList<SaleRowValues> rows;
};

// Rows of the sale's live lines in stored order; `blankRow` alone when it has none.
LoadedSaleRows loadRowsFromSale(const Sale& sale, const SaleRowValues& blankRow);
// What loadRowsFromSale would give, read without making the rows: its isLoan, and how many of
// its rows are not blank.
bool loadsAsLoan(const Sale& sale);
int filledRowCountOf(const Sale& sale);

// The non-blank rows equal the live lines position by position (name, category, quantity,
// rate) and the cash/credit choice equals the first line's. Date and tax are not compared.
bool rowsMatchPersisted(const Sale& sale, const QList<SaleRowValues>& rows, bool isLoan);
