#include "pages/sales/retail_agent_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "access_control/presentation/widgets/permission_gates.h"
#include "state/app_state.h"
#include "viewmodels/customer_balance_text.h"
#include "viewmodels/customer_search.h"
#include "widgets/app_icons.h"
#include "widgets/button_text.h"

RetailAgentCard::RetailAgentCard(Customer agent, QList<Customer> agentCustomers, QWidget* parent)
    : QWidget(parent),
      agent_(std::move(agent)),
      customers_(std::move(agentCustomers)),
      fold_(new QToolButton),
      list_(new QWidget) {
  setObjectName(QStringLiteral("retailAgentCard"));
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("#retailAgentCard { background: white; border-radius: 8px; }"));
  auto* column = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  auto* open = new QPushButton(this);
  open->setObjectName(QStringLiteral("agentRow"));
  open->setFlat(true);
  open->setStyleSheet(QStringLiteral("text-align: left;"));
  const double balance = AppState::instance().customerBalance(agent_.customerId);
  open->setText(ButtonText::plain(
      agent_.name + QLatin1Char('\n') +
      (agent_.phone.isEmpty() ? tr("Agent") : tr("Phone: ") + agent_.phone) + QLatin1Char('\n') +
      balanceLineText(balance) + QLatin1Char('\n') + customersBroughtText(customers_.size())));
  connect(open, &QPushButton::clicked, this, [this] {
    if (onTap) onTap();
  });
  top->addWidget(open, 1);
  auto* edit = new QToolButton;
  edit->setObjectName(QStringLiteral("editAgentButton"));
  edit->setIcon(AppIcons::themed(QStringLiteral("document-edit")));
  edit->setToolTip(tr("Edit agent row"));
  connect(edit, &QToolButton::clicked, this, [this] {
    if (onEdit) onEdit();
  });
  top->addWidget(new PermissionGate(QStringLiteral("customers.update"), edit, nullptr, this));
  auto* remove = new QToolButton;
  remove->setObjectName(QStringLiteral("deleteAgentButton"));
  remove->setIcon(AppIcons::themed(QStringLiteral("edit-delete")));
  remove->setToolTip(tr("Delete agent row"));
  connect(remove, &QToolButton::clicked, this, [this] {
    if (onDelete) onDelete();
  });
  top->addWidget(new PermissionGate(QStringLiteral("customers.delete"), remove, nullptr, this));
  fold_->setObjectName(QStringLiteral("foldCustomersButton"));
  connect(fold_, &QToolButton::clicked, this, [this] {
    expanded_ = !expanded_;
    rebuildCustomers();
  });
  top->addWidget(fold_);
  column->addLayout(top);
  column->addWidget(list_);
  new QVBoxLayout(list_);
  rebuildCustomers();
}

void RetailAgentCard::rebuildCustomers() {
  fold_->setToolTip(expanded_ ? tr("Hide customers") : tr("Show customers"));
  fold_->setIcon(AppIcons::themed(expanded_ ? QStringLiteral("go-up") : QStringLiteral("go-down")));
  QLayout* layout = list_->layout();
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      // Out of the tree at once (lookups must not find it); deleted once the event that
      // caused the rebuild has finished with it.
      widget->hide();
      widget->setParent(nullptr);
      widget->deleteLater();
    }
    delete item;
  }
  list_->setVisible(expanded_);
  if (!expanded_) return;
  auto* heading = new QLabel(tr("Customers brought by ") + agent_.name);
  heading->setObjectName(QStringLiteral("agentCustomersHeading"));
  heading->setStyleSheet(QStringLiteral("color: grey; font-weight: 600;"));
  layout->addWidget(heading);
  for (const Customer& customer : customers_) {
    const double balance = AppState::instance().customerBalance(customer.customerId);
    auto* tile = new QPushButton(ButtonText::plain(customer.name + QLatin1Char('\n') +
                                                   agentCustomerSubtitle(balance, customer.phone)));
    tile->setObjectName(QStringLiteral("agentCustomerTile"));
    tile->setFlat(true);
    tile->setStyleSheet(
        QStringLiteral("text-align: left; color: %1;")
            .arg(balanceOwes(balance) ? QStringLiteral("#D32F2F") : QStringLiteral("#424242")));
    connect(tile, &QPushButton::clicked, this, [this, customer] {
      if (onOpenCustomer) onOpenCustomer(customer);
    });
    layout->addWidget(tile);
  }
}
