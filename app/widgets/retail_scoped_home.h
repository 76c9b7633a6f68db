#pragma once
// The dashboard of a staff user bound to a retail row: the row's figures, an "Add Sale" box
// that opens the row's sale form, and its ten newest receipts. Redraws when the parties or
// customers counter moves.

#include <QString>
#include <QWidget>
#include <optional>

#include "models/sale.h"

class QVBoxLayout;
class QLabel;

class RetailScopedHome : public QWidget {
  Q_OBJECT

 public:
  explicit RetailScopedHome(QString retailCustomerId, QWidget* parent = nullptr);

  // The "Recent Activity" heading, for the header's scroll button.
  QWidget* recentHeading() const { return recentHeading_; }
  void rebuild();

  // The row's name: the live customer with the id, else the latest sale's name, else
  // "Retail".
  static QString rowName(const QString& retailCustomerId, const std::optional<Sale>& latest);

 private:
  void openRetailSale(const QString& name, const std::optional<Sale>& latest);

  QString retailCustomerId_;
  QVBoxLayout* content_;
  QWidget* recentHeading_ = nullptr;
};
