#pragma once
// A sales agent on the retail multi-row list: the agent's own row and, folded under it, the
// customers the agent brought.

#include <QWidget>
#include <functional>

#include "models/customer.h"

class QToolButton;

class RetailAgentCard : public QWidget {
  Q_OBJECT

 public:
  RetailAgentCard(Customer agent, QList<Customer> agentCustomers, QWidget* parent = nullptr);

  std::function<void()> onTap;
  std::function<void()> onEdit;
  std::function<void()> onDelete;
  std::function<void(const Customer&)> onOpenCustomer;
  // After the card folded or unfolded: the list holding it lays its rows out again.
  std::function<void()> onResized;

  bool expanded() const { return expanded_; }
  QToolButton* foldButton() const { return fold_; }

 private:
  void rebuildCustomers();

  Customer agent_;
  QList<Customer> customers_;
  bool expanded_ = false;
  QToolButton* fold_;
  QWidget* list_;
};
