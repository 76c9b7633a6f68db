/*
 * Shows a card with one button per role and waits until the dialog route closes. Each button
 * closes the route with its position in the list, and chooseRole() turns that number back into a
 * role from its own copy of the list. A dismissal without a usable number gives no role.
 */
#include "access_control/presentation/pages/role_selection_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "widgets/app_icons.h"
#include "widgets/dialog_route.h"

namespace {
// One role as a button: the name in capitals over its description.
QPushButton* roleButton(const Role& role) {
  // The button has no text of its own; its labels sit in a layout on top of it. The accessible
  // name therefore has to be set separately for screen readers.
  auto* button = new QPushButton;
  button->setObjectName(QStringLiteral("roleChoice"));
  button->setAccessibleName(role.name.toUpper());
  button->setMinimumHeight(56);
  button->setStyleSheet(QStringLiteral(
      "QPushButton#roleChoice { text-align: left; background: white; border: none; "
      "border-bottom: 1px solid #EEEEEE; } QPushButton#roleChoice:focus { background: #E3F2FD; }"));
  auto* row = new QHBoxLayout(button);
  row->setContentsMargins(12, 6, 12, 6);
  auto* texts = new QVBoxLayout;
  auto* name = new QLabel(role.name.toUpper());
  name->setObjectName(QStringLiteral("roleChoiceName"));
  name->setStyleSheet(QStringLiteral("font-weight: 600;"));
  auto* description = new QLabel(role.description);
  description->setStyleSheet(QStringLiteral("color: #757575;"));
  for (QLabel* label : {name, description}) {
    // Without this the labels would take the clicks meant for the button beneath them.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(label);
  }
  row->addLayout(texts, 1);
  if (role.isSystemRole) {
    auto* shield = new QLabel;
    shield->setPixmap(
        AppIcons::tinted(QStringLiteral("security-high-symbolic"), QColor(0x1E, 0x88, 0xE5), 18));
    shield->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(shield);
  }
  return button;
}
}  // namespace

QCoro::Task<std::optional<Role>> chooseRole(QWidget* context, QList<Role> roles) {
  auto* card = new QWidget;
  QVBoxLayout* layout = DialogCard::build(card, QObject::tr("Select Role"));
  auto* list = new QWidget;
  auto* column = new QVBoxLayout(list);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  for (qsizetype i = 0; i < roles.size(); ++i) {
    QPushButton* button = roleButton(roles[i]);
    QObject::connect(button, &QPushButton::clicked, card,
                     [card, i] { closeDialogRoute(card, static_cast<int>(i)); });
    column->addWidget(button);
  }
  auto* scroll = new QScrollArea;
  // Lets the list fill the scroll area's width; long lists scroll once the height limit is
  // reached.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidget(list);
  scroll->setMaximumHeight(360);
  layout->addWidget(scroll);
  auto* buttons = new QHBoxLayout;
  auto* cancel = new QPushButton(QObject::tr("CANCEL"));
  cancel->setObjectName(QStringLiteral("textButton"));
  QObject::connect(cancel, &QPushButton::clicked, card, [card] { closeDialogRoute(card); });
  buttons->addStretch(1);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  const QVariant answer = co_await showDialogRoute(context, card);
  if (!answer.isValid()) co_return std::nullopt;
  const int index = answer.toInt();
  // An index outside the list counts as no choice, so the access below stays in range.
  if (index < 0 || index >= roles.size()) co_return std::nullopt;
  co_return roles[index];
}
