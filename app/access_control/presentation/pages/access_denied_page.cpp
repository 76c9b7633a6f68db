/*
 * Lays out a centred refusal message with a button that leads back, and wraps it in the page
 * scaffold. The page does no permission check itself; PermissionGuard keeps one in its stack and
 * brings it forward when access is refused.
 */
#include "access_control/presentation/pages/access_denied_page.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "widgets/app_icons.h"
#include "widgets/navigator.h"
#include "widgets/page_scaffold.h"

AccessDeniedPage::AccessDeniedPage(QWidget* parent) : QWidget(parent) {
  auto* body = new QWidget;
  auto* layout = new QVBoxLayout(body);
  layout->setAlignment(Qt::AlignCenter);
  layout->setSpacing(12);

  auto* icon = new QLabel;
  icon->setPixmap(AppIcons::blockSymbol(QColor(0xE5, 0x39, 0x35), 96));
  icon->setAlignment(Qt::AlignCenter);
  auto* heading = new QLabel(tr("Access Denied"));
  heading->setObjectName(QStringLiteral("heading"));
  heading->setStyleSheet(QStringLiteral("font-size: 24px; font-weight: bold;"));
  heading->setAlignment(Qt::AlignCenter);
  auto* text = new QLabel(tr("You do not have permission to access this resource."));
  text->setAlignment(Qt::AlignCenter);
  text->setWordWrap(true);
  auto* note = new QLabel(tr("Contact your administrator if you believe this is an error."));
  note->setStyleSheet(QStringLiteral("color: #757575; font-size: 12px;"));
  note->setAlignment(Qt::AlignCenter);
  note->setWordWrap(true);
  auto* back = new QPushButton(tr("Go Back"));
  back->setObjectName(QStringLiteral("primaryButton"));
  connect(back, &QPushButton::clicked, this, [this] {
    // The page names itself, not a route, so popRouteOf must find the route that holds it, also
    // when the page sits inside a guard. Without a navigator the button does nothing.
    if (Navigator* navigator = Navigator::of(this)) navigator->popRouteOf(this);
  });

  layout->addWidget(icon);
  layout->addWidget(heading);
  layout->addWidget(text);
  layout->addWidget(note);
  layout->addSpacing(12);
  // The alignment keeps the button at its own width; without it the layout would stretch it across
  // the page.
  layout->addWidget(back, 0, Qt::AlignCenter);

  PageScaffold::wrap(this, tr("Access Denied"), body);
}
