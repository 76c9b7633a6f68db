/*
 * Shows an agent as a tappable row with edit, delete and fold buttons, and below it a list of the
 * agent's customers that is filled only while unfolded. The agent's row is built once in the
 * constructor; the list is thrown away and built again by rebuildCustomers() at each fold or
 * unfold, from the customers given at construction. The card changes no data itself: taps and
 * buttons are passed on through callbacks that the owner may leave unset. Balances come from the
 * shared AppState at the moment a row is built.
 */
#include "pages/sales/retail_agent_card.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include "access_control/presentation/widgets/permission_gates.h"
#include "state/app_state.h"
#include "viewmodels/customer_balance_text.h"
#include "viewmodels/customer_search.h"
#include "widgets/app_icons.h"
#include "widgets/elided_label.h"

namespace {

const QColor kOwes(0xD3, 0x2F, 0x2F);
const QColor kSettled(0x2E, 0x7D, 0x32);
const QColor kGrey(0x75, 0x75, 0x75);

// A row that runs `onClick` when pressed and released on it (its own buttons keep their
// clicks).
class TapRow : public QFrame {
 public:
  explicit TapRow(const QString& name) {
    setObjectName(name);
    setCursor(Qt::PointingHandCursor);
  }
  std::function<void()> onClick;

 protected:
  // Qt sends the release to the widget that took the press, wherever the cursor is by then, so a
  // press dragged off the row has to be rejected by position: on a row 40 pixels high, a release
  // at y = 55 runs nothing. The callback is tested because calling an empty std::function throws.
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
        onClick) {
      onClick();
    }
  }
};

ElidedLabel* textLine(const QString& text, const QString& name, const QColor& color,
                      int pixelSize = 0, bool semiBold = false) {
  auto* label = new ElidedLabel(text);
  label->setObjectName(name);
  // A colour in the label's own style sheet: under the program's style sheet a palette colour
  // is dropped and the text shows black.
  label->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
  QFont font = label->font();
  // A pixelSize of 0 keeps the label's own font size.
  if (pixelSize > 0) font.setPixelSize(pixelSize);
  if (semiBold) font.setWeight(QFont::DemiBold);
  label->setFont(font);
  // Lets the mouse through to the row beneath, so a click on the text counts as a click on the
  // TapRow.
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  return label;
}

// The agent's avatar with a small badge: a person in a blue circle, a group mark at its foot.
QLabel* avatarWithBadge() {
  // The pixmap holds 80 by 80 real pixels at ratio 2, so all drawing below is in units of a 40 by
  // 40 square and stays sharp on dense screens. Icons are asked for at twice their drawn size for
  // the same reason: 44 for the 22 unit person, 18 for the 9 unit badge mark.
  const int size = 40;
  QPixmap pixmap(size * 2, size * 2);
  pixmap.setDevicePixelRatio(2);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0xE3, 0xF2, 0xFD));
  painter.drawEllipse(QRectF(0, 0, 36, 36));
  painter.drawPixmap(
      QRect(7, 7, 22, 22),
      AppIcons::tinted(QStringLiteral("avatar-default-symbolic"), QColor(0x19, 0x76, 0xD2), 44));
  painter.setBrush(QColor(0x19, 0x76, 0xD2));
  painter.setPen(QPen(Qt::white, 1.5));
  painter.drawEllipse(QRectF(24, 24, 15, 15));
  painter.drawPixmap(QRect(27, 27, 9, 9),
                     AppIcons::tinted(QStringLiteral("system-users-symbolic"), Qt::white, 18));
  // Painting has to end before the label takes its copy of the pixmap.
  painter.end();
  auto* label = new QLabel;
  label->setObjectName(QStringLiteral("agentAvatar"));
  label->setPixmap(pixmap);
  label->setFixedSize(size, size);
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  return label;
}

QToolButton* iconButton(const QString& name, const QString& icon, const QString& tooltip) {
  auto* button = new QToolButton;
  button->setObjectName(name);
  button->setIcon(AppIcons::themed(icon));
  button->setIconSize(QSize(20, 20));
  button->setToolTip(tooltip);
  button->setAutoRaise(true);
  return button;
}

}  // namespace

RetailAgentCard::RetailAgentCard(Customer agent, QList<Customer> agentCustomers, QWidget* parent)
    : QWidget(parent),
      agent_(std::move(agent)),
      customers_(std::move(agentCustomers)),
      fold_(iconButton(QStringLiteral("foldCustomersButton"), QStringLiteral("go-down"), {})),
      list_(new QWidget) {
  setObjectName(QStringLiteral("retailAgentCard"));
  // A plain QWidget subclass paints its style sheet background only with this attribute.
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("#retailAgentCard { background: white; border-radius: 8px; }"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 8, 8, 8);
  column->setSpacing(4);

  auto* row = new TapRow(QStringLiteral("agentRow"));
  // The callback is looked up at the click, not here, so the owner can set onTap after
  // constructing the card. The same holds for onEdit, onDelete and the others.
  row->onClick = [this] {
    if (onTap) onTap();
  };
  auto* top = new QHBoxLayout(row);
  top->setContentsMargins(0, 0, 0, 0);
  top->setSpacing(12);
  top->addWidget(avatarWithBadge(), 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(1);
  // Read once for the agent's row, which is not built again; the customers' balances are read anew
  // at each unfolding.
  const double balance = AppState::instance().customerBalance(agent_.customerId);
  texts->addWidget(textLine(agent_.name, QStringLiteral("agentName"), Qt::black, 0, true));
  texts->addWidget(textLine(agent_.phone.isEmpty() ? tr("Agent") : tr("Phone: ") + agent_.phone,
                            QStringLiteral("agentPhone"), kGrey));
  texts->addWidget(textLine(balanceLineText(balance), QStringLiteral("agentBalance"),
                            balanceOwes(balance) ? kOwes : kSettled));
  texts->addWidget(
      textLine(customersBroughtText(customers_.size()), QStringLiteral("agentBrought"), kGrey, 11));
  top->addLayout(texts, 1);
  QToolButton* edit = iconButton(QStringLiteral("editAgentButton"), QStringLiteral("document-edit"),
                                 tr("Edit agent row"));
  connect(edit, &QToolButton::clicked, this, [this] {
    if (onEdit) onEdit();
  });
  top->addWidget(new PermissionGate(QStringLiteral("customers.update"), edit, nullptr, this));
  QToolButton* remove = iconButton(QStringLiteral("deleteAgentButton"),
                                   QStringLiteral("edit-delete"), tr("Delete agent row"));
  connect(remove, &QToolButton::clicked, this, [this] {
    if (onDelete) onDelete();
  });
  top->addWidget(new PermissionGate(QStringLiteral("customers.delete"), remove, nullptr, this));
  // The flag flips first because rebuildCustomers() reads it, and onResized runs last so that the
  // owner measures the card with its new content.
  connect(fold_, &QToolButton::clicked, this, [this] {
    expanded_ = !expanded_;
    rebuildCustomers();
    // The list row holding the card grows and shrinks with it.
    updateGeometry();
    if (onResized) onResized();
  });
  top->addWidget(fold_);
  column->addWidget(row);
  column->addWidget(list_);
  // The layout must be in place before rebuildCustomers(), which works on list_->layout(). That
  // first call also gives the fold button its tooltip and hides the list.
  auto* listLayout = new QVBoxLayout(list_);
  listLayout->setContentsMargins(0, 0, 0, 0);
  listLayout->setSpacing(2);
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
    // takeAt() hands over the layout item, and deleting it does not delete its widget; that is why
    // the widget is dealt with separately above.
    delete item;
  }
  list_->setVisible(expanded_);
  // A folded card keeps no customer tiles at all, so a long list costs nothing until it is opened.
  if (!expanded_) return;
  auto* divider = new QFrame;
  divider->setFrameShape(QFrame::HLine);
  divider->setStyleSheet(QStringLiteral("color: #E0E0E0;"));
  layout->addWidget(divider);
  auto* header = new QWidget;
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(4, 4, 4, 2);
  headerRow->setSpacing(6);
  auto* people = new QLabel;
  people->setPixmap(AppIcons::tinted(QStringLiteral("system-users-symbolic"), kGrey, 16));
  headerRow->addWidget(people);
  headerRow->addWidget(textLine(tr("Customers brought by ") + agent_.name,
                                QStringLiteral("agentCustomersHeading"), kGrey, 12, true),
                       1);
  layout->addWidget(header);
  for (const Customer& customer : customers_) {
    const double balance = AppState::instance().customerBalance(customer.customerId);
    auto* tile = new TapRow(QStringLiteral("agentCustomerTile"));
    // The tile keeps its own copy of the customer, so the callback does not depend on the loop
    // variable.
    tile->onClick = [this, customer] {
      if (onOpenCustomer) onOpenCustomer(customer);
    };
    auto* tileRow = new QHBoxLayout(tile);
    tileRow->setContentsMargins(4, 2, 4, 2);
    tileRow->setSpacing(10);
    auto* person = new QLabel;
    person->setPixmap(AppIcons::tinted(QStringLiteral("avatar-default-symbolic"), kGrey, 20));
    person->setAttribute(Qt::WA_TransparentForMouseEvents);
    tileRow->addWidget(person);
    auto* tileTexts = new QVBoxLayout;
    tileTexts->setSpacing(0);
    tileTexts->addWidget(textLine(customer.name, QStringLiteral("agentCustomerName"), Qt::black));
    tileTexts->addWidget(textLine(agentCustomerSubtitle(balance, customer.phone),
                                  QStringLiteral("agentCustomerSubtitle"),
                                  balanceOwes(balance) ? kOwes : kGrey, 12));
    tileRow->addLayout(tileTexts, 1);
    auto* arrow = new QLabel;
    arrow->setPixmap(AppIcons::themed(QStringLiteral("go-next")).pixmap(16, 16));
    arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
    tileRow->addWidget(arrow);
    layout->addWidget(tile);
  }
}
