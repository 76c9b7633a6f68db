#pragma once
// The ledger page's "Filters" card: type chips and "Items", the item and party fields, the
// date chips, the From and To buttons and "Clear Filters". It only shows and reports; the page
// decides what each choice does.

#include <QFrame>

#include "core/date_time.h"
#include "viewmodels/ledger_filters.h"

class QLineEdit;
class QPushButton;

class LedgerFilterCard : public QFrame {
  Q_OBJECT

 public:
  explicit LedgerFilterCard(QWidget* parent = nullptr);

  // Shows the page's filters; the texts are set only when they differ, so typing is not lost.
  void showFilters(const LedgerFilters& filters, bool stockReportMode, const DateTime& today,
                   const DateTime& stockDefaultFrom);

  QPushButton* allChip() const { return all_; }
  QPushButton* purchaseChip() const { return purchase_; }
  QPushButton* saleChip() const { return sale_; }
  QPushButton* itemsChip() const { return items_; }
  QLineEdit* itemField() const { return item_; }
  QLineEdit* partyField() const { return party_; }
  QPushButton* startToTodayChip() const { return startToToday_; }
  QPushButton* todayChip() const { return today_; }
  QPushButton* thisMonthChip() const { return thisMonth_; }
  QPushButton* fromButton() const { return from_; }
  QPushButton* toButton() const { return to_; }
  QPushButton* clearButton() const { return clear_; }

 Q_SIGNALS:
  void heightChanged();

 private:
  QPushButton* chip(const QString& text, const QString& name);

  QPushButton* all_;
  QPushButton* purchase_;
  QPushButton* sale_;
  QPushButton* items_;
  QLineEdit* item_;
  QLineEdit* party_;
  QPushButton* startToToday_;
  QPushButton* today_;
  QPushButton* thisMonth_;
  QPushButton* from_;
  QPushButton* to_;
  QPushButton* clear_;
};
