/*
 * Fills one grid with a spinner while permissions load or nobody is signed in, with a button for
 * each granted module, or with a notice when no module is granted. `rebuild` empties the grid and
 * makes this choice afresh, both when the permission state changes and when a resize calls for
 * another number of columns. A click hands the module's page key to the `navigate_` callback.
 */
#include "widgets/quick_actions_grid.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "access_control/application/auth_service.h"
#include "access_control/application/permission_modules.h"
#include "access_control/application/permission_service.h"
#include "viewmodels/home_layout_rules.h"
#include "widgets/app_icons.h"
#include "widgets/busy_spinner.h"
#include "widgets/layout_clear.h"

QuickActionsGrid::QuickActionsGrid(Navigate navigate, QWidget* parent)
    : QWidget(parent), navigate_(std::move(navigate)) {
  setObjectName(QStringLiteral("quickActions"));
  grid_ = new QGridLayout(this);
  grid_->setContentsMargins(0, 0, 0, 0);
  grid_->setSpacing(10);
  connect(&PermissionService::instance().stateNotifier(), &PermissionStateNotifier::changed, this,
          &QuickActionsGrid::rebuild);
  rebuild();
}

// The buttons carry no text of their own, as the caption is a child label, so the title is read
// from the "label" property that `rebuild` sets. The spinner's holder and the notice are not push
// buttons and are skipped, giving an empty list.
QStringList QuickActionsGrid::buttonLabels() const {
  QStringList labels;
  for (int i = 0; i < grid_->count(); ++i) {
    if (auto* button = qobject_cast<QPushButton*>(grid_->itemAt(i)->widget())) {
      labels.append(button->property("label").toString());
    }
  }
  return labels;
}

QString QuickActionsGrid::noticeText() const { return notice_; }

void QuickActionsGrid::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // `rebuild` stores the new count, so further resizes within the same column count cost nothing.
  if (HomeLayout::quickActionColumns(width()) != columns_) rebuild();
}

void QuickActionsGrid::rebuild() {
  clearLayout(grid_);
  // A grid layout keeps its column stretches after its items are gone. Going from 3 columns to 2
  // without this reset would leave an empty third column taking a third of the width.
  for (int c = 0; c < grid_->columnCount(); ++c) grid_->setColumnStretch(c, 0);
  notice_.clear();
  columns_ = HomeLayout::quickActionColumns(width());
  const PermissionState& state = PermissionService::instance().state();
  if (state.isLoading || !state.isAuthenticated) {
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 24, 0, 24);
    layout->addWidget(new BusySpinner(24), 0, Qt::AlignCenter);
    grid_->addWidget(holder, 0, 0);
    return;
  }
  int index = 0;
  for (const PermissionModuleDefinition& module : PermissionModules::definitions()) {
    // A skipped module does not advance `index`, so the buttons shown leave no gaps.
    if (!state.moduleAccesses.contains(module.accessPermission)) continue;
    auto* button = new QPushButton;
    button->setObjectName(QStringLiteral("quickAction_") + module.pageKey);
    button->setProperty("label", module.title);
    button->setCursor(Qt::PointingHandCursor);
    // The button's size hint does not count the layout inside it, so this minimum is what makes
    // room for the icon and caption.
    button->setMinimumHeight(96);
    button->setStyleSheet(QStringLiteral(
        "QPushButton { background: white; border: 1px solid #E0E0E0; border-radius: 8px; }"
        " QPushButton:hover { background: #F3F8FF; }"));
    auto* content = new QVBoxLayout(button);
    content->setSpacing(8);
    auto* icon = new QLabel;
    icon->setPixmap(AppIcons::tinted(AppIcons::forModuleGlyph(module.icon), module.color, 30));
    icon->setAlignment(Qt::AlignCenter);
    // Lets clicks on the icon, and likewise on the caption, reach the button beneath.
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* label = new QLabel(module.title);
    label->setAlignment(Qt::AlignCenter);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 1.1);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    content->addStretch(1);
    content->addWidget(icon);
    content->addWidget(label);
    content->addStretch(1);
    const QString key = module.pageKey;
    connect(button, &QPushButton::clicked, this, [this, key] { navigate_(key); });
    // Fills row by row: with 3 columns, index 4 lands in row 1, column 1.
    grid_->addWidget(button, index / columns_, index % columns_);
    ++index;
  }
  if (index > 0) {
    // Equal stretches keep the buttons the same width, even when the last row is not full.
    for (int c = 0; c < columns_; ++c) grid_->setColumnStretch(c, 1);
    return;
  }
  notice_ = AuthService::instance().isQRUser()
                ? QStringLiteral(
                      "This QR role does not include any Home module access yet. Ask your "
                      "administrator to grant at least one of the six access modules.")
                : QStringLiteral(
                      "Your account is still being set up. If this persists, pull down to "
                      "refresh or sign in again.");
  auto* notice = new QLabel(notice_);
  notice->setObjectName(QStringLiteral("quickActionsNotice"));
  notice->setWordWrap(true);
  notice->setStyleSheet(QStringLiteral(
      "background: #FFF8E1; border: 1px solid #FFC107; border-radius: 8px; padding: 12px;"
      " color: #FF6F00; font-weight: 600;"));
  grid_->addWidget(notice, 0, 0);
}
