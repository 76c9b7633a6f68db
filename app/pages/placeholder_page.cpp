#include "pages/placeholder_page.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "pages/page_registry.h"
#include "widgets/navigator.h"
#include "widgets/page_scaffold.h"

PlaceholderPage::PlaceholderPage(const QString& title, QWidget* parent) : QWidget(parent) {
  auto* body = new QWidget;
  auto* layout = new QVBoxLayout(body);
  auto* note = new QLabel(tr("This screen is not available in this version."));
  note->setAlignment(Qt::AlignCenter);
  layout->addWidget(note);
  PageScaffold::wrap(this, title, body);
}

PlaceholderHomePage::PlaceholderHomePage(const HomeArguments& arguments, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("homePage"));
  auto* body = new QWidget;
  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(32, 24, 32, 24);
  layout->setSpacing(16);

  if (arguments.updatedTo) {
    auto* update = new QLabel;
    update->setObjectName(QStringLiteral("updateMessage"));
    update->setWordWrap(true);
    if (arguments.updateReportedError) {
      update->setText(tr("The update to v%1 reported an error.").arg(*arguments.updatedTo));
      update->setStyleSheet(QStringLiteral("color: #D32F2F; font-weight: 600;"));
    } else {
      update->setText(tr("Updated to v%1.").arg(*arguments.updatedTo));
      update->setStyleSheet(QStringLiteral("color: #2E7D32; font-weight: 600;"));
    }
    layout->addWidget(update);
  }

  auto* grid = new QGridLayout;
  grid->setSpacing(16);
  const QStringList keys = {QStringLiteral("purchase"), QStringLiteral("sale"),
                            QStringLiteral("items"),    QStringLiteral("expense"),
                            QStringLiteral("employee"), QStringLiteral("ledger"),
                            QStringLiteral("settings")};
  for (int i = 0; i < keys.size(); ++i) {
    const QString key = keys[i];
    auto* button = new QPushButton(PageRegistry::titleOf(key));
    button->setMinimumHeight(72);
    connect(button, &QPushButton::clicked, this, [this, key] {
      if (Navigator* navigator = Navigator::of(this)) {
        navigator->push(PageRegistry::instance().create(key), key);
      }
    });
    grid->addWidget(button, i / 4, i % 4);
  }
  layout->addLayout(grid);
  layout->addStretch(1);

  auto* title = new QVBoxLayout(this);
  title->setContentsMargins(0, 0, 0, 0);
  title->setSpacing(0);
  auto* bar = new QWidget;
  bar->setObjectName(QStringLiteral("appBar"));
  bar->setAttribute(Qt::WA_StyledBackground);
  auto* barLayout = new QHBoxLayout(bar);
  barLayout->setContentsMargins(16, 12, 16, 12);
  auto* name = new QLabel(QStringLiteral("Quorvane"));
  name->setObjectName(QStringLiteral("appBarTitle"));
  barLayout->addWidget(name);
  title->addWidget(bar);
  title->addWidget(body, 1);
}
