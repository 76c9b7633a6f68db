/*
 * Lays a page out as a bar above a body in one vertical layout and finds the bar's title again by
 * object name, so the name given in `wrap` and the name searched for in `title` must stay the
 * same.
 */
#include "widgets/page_scaffold.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "widgets/app_icons.h"
#include "widgets/elided_label.h"
#include "widgets/navigator.h"

QHBoxLayout* PageScaffold::wrap(QWidget* page, const QString& title, QWidget* body) {
  auto* bar = new QWidget;
  bar->setObjectName(QStringLiteral("appBar"));
  bar->setAttribute(Qt::WA_StyledBackground);
  auto* barLayout = new QHBoxLayout(bar);
  barLayout->setContentsMargins(8, 8, 16, 8);

  auto* back = new QToolButton;
  back->setObjectName(QStringLiteral("backButton"));
  back->setIcon(AppIcons::themed(QStringLiteral("go-previous")));
  back->setToolTip(QObject::tr("Back"));
  back->setAutoRaise(true);
  // The navigator is looked up at click time, so the page may be wrapped before it is placed in
  // one; without a navigator the click does nothing.
  QObject::connect(back, &QToolButton::clicked, page, [page] {
    if (Navigator* navigator = Navigator::of(page)) navigator->popRouteOf(page);
  });
  // A long title (an employee's or a user's name) is cut with "…" rather than widening the page.
  auto* titleLabel = new ElidedLabel(title);
  titleLabel->setObjectName(QStringLiteral("appBarTitle"));
  barLayout->addWidget(back);
  barLayout->addWidget(titleLabel, 1);
  auto* actions = new QHBoxLayout;
  barLayout->addLayout(actions);

  // `page` must not have a layout yet, since Qt refuses a second one.
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(bar);
  layout->addWidget(body, 1);
  return actions;
}

ElidedLabel* PageScaffold::title(QWidget* page) {
  return page->findChild<ElidedLabel*>(QStringLiteral("appBarTitle"));
}
