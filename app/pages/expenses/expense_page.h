#pragma once
// The expenses page: the business's running costs as one sheet of rows under the app bar
// "Expenses", in the page's deep-orange accent. Leaving is guarded by the sheet's rows; the
// app-bar back starts a sync of what was saved.

#include <QWidget>

#include "widgets/navigator.h"

class FactoryExpenseList;

class ExpensePage : public QWidget, public PopGuard {
  Q_OBJECT

 public:
  explicit ExpensePage(QWidget* parent = nullptr);

  FactoryExpenseList* list() const { return list_; }
  bool allowPop() override;

 private:
  FactoryExpenseList* list_;
};
