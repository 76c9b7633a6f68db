/*
 * Lists the users as painted cards and lets an administrator change a role, edit overrides or
 * switch a user on and off. loadData() fills the model from the directory, then loadSignIns() adds
 * sign-in details when they arrive; signIns_ keeps the last answer between reloads. The delegate
 * paints each card from the model's roles and reports clicks on the menu button, while the event
 * filter does the same for keys. Menu actions start detached coroutines that check the permission
 * first, hold the page through a QPointer across waits, and reload the list afterwards.
 */
#include "access_control/presentation/pages/user_management_page.h"

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>
#include <QDebug>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>

#include "access_control/application/credential_roles.h"
#include "access_control/application/permission_names.h"
#include "access_control/application/permission_service.h"
#include "access_control/application/user_list.h"
#include "access_control/presentation/guards/permission_guard.h"
#include "access_control/presentation/pages/role_selection_dialog.h"
#include "access_control/presentation/pages/user_overrides_page.h"
#include "access_control/presentation/widgets/permission_gates.h"
#include "core/detached.h"
#include "viewmodels/error_text.h"
#include "widgets/app_icons.h"
#include "widgets/dialog_route.h"
#include "widgets/list_width_follower.h"
#include "widgets/navigator.h"
#include "widgets/page_scaffold.h"
#include "widgets/popup_placement.h"
#include "widgets/snack_bar_helper.h"

namespace {
// Includes the 6 pixel gap under each card, which leaves 112 for the card. Four text lines of 18
// starting at 30 end at 102, so a further line would not fit without raising this.
constexpr int kRowHeight = 118;
const QColor kRed(0xD3, 0x2F, 0x2F);
const QColor kGreen(0x2E, 0x7D, 0x32);
}  // namespace

// ---- model

int UserListModel::rowCount(const QModelIndex& parent) const {
  // The list is flat: a valid parent is a row, and rows have no children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

// A full reset makes the view drop its current index and selection along with the old rows.
void UserListModel::reset(QList<UserListRow> rows) {
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

// Matches sign-ins to rows by user id and overwrites every row, so a user missing from the hash
// loses an earlier sign-in. The signal names no roles, which tells the view that all of them may
// have changed. An empty model is skipped because it has no first or last index to report.
void UserListModel::setSignIns(const QHash<QString, StaffSignIn>& byUser) {
  for (UserListRow& row : rows_) {
    const auto found = byUser.find(row.user.userId);
    row.signIn = found == byUser.end() ? std::nullopt : std::optional<StaffSignIn>(*found);
  }
  if (!rows_.isEmpty()) Q_EMIT dataChanged(index(0), index(static_cast<int>(rows_.size()) - 1));
}

// Serves the delegate's texts and flags as well as the standard display and accessibility roles.
// An invalid or outdated index gives an empty value.
QVariant UserListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rows_.size()) return {};
  const UserListRow& row = rows_[index.row()];
  switch (role) {
    case Qt::DisplayRole:
    case NameRole:
      return userDisplayName(row.user);
    case EmailRole:
      return row.user.email;
    case RoleLineRole:
      return tr("Role: ") + row.roleName;
    case VersionLineRole:
      return tr("Version: ") + QString::number(row.user.permissionVersion);
    case ActiveRole: {
      const UserStanding standing = userStanding(row.user, row.signIn);
      // Both standings count as active here; the delegate uses this for the avatar, and
      // StandingRole tells the two apart in words.
      return standing == UserStanding::active || standing == UserStanding::signedInNow;
    }
    case StandingRole:
      return standingLabel(userStanding(row.user, row.signIn));
    case SignInLineRole:
      return row.signIn ? signInLine(*row.signIn) : QString();
    case Qt::AccessibleDescriptionRole: {
      // The card's texts, one a line, in the order they are painted.
      QStringList lines;
      for (int part : {int(NameRole), int(StandingRole), int(EmailRole), int(RoleLineRole),
                       int(VersionLineRole), int(SignInLineRole)}) {
        // Asks this same method for each part, so the spoken texts match the painted ones; empty
        // parts are left out.
        const QString text = data(index, part).toString();
        if (!text.isEmpty()) lines << text;
      }
      return lines.join(QLatin1Char('\n'));
    }
    default:
      return {};
  }
}

// ---- delegate

UserListDelegate::UserListDelegate(QListView* view, std::function<void(int, QPoint)> openMenu)
    : QStyledItemDelegate(view), view_(view), openMenu_(std::move(openMenu)) {}

// The width follows the viewport and the height is fixed, so all rows have one size, as the view's
// uniform item sizes setting requires.
QSize UserListDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
  return {view_->viewport()->width(), kRowHeight};
}

// Used for both painting and hit testing, so the visible button and the clickable area stay
// together. It must trim the same 6 pixels as paint(). For a 400 by 118 row at the origin the
// button is a 32 pixel square at x 355, y 39.
QRect UserListDelegate::menuButtonRect(const QModelIndex& index) const {
  const QRect row = view_->visualRect(index).adjusted(0, 0, 0, -6);
  return {row.right() - 44, row.center().y() - 16, 32, 32};
}

// Draws the card, avatar, name with its standing chip, detail lines and menu icon. Pen, brush and
// font change along the way, so save() and restore() must enclose it all to keep the next row
// unaffected.
void UserListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  const QRect card = option.rect.adjusted(0, 0, 0, -6);
  QPainterPath path;
  path.addRoundedRect(QRectF(card), 10, 10);
  painter->fillPath(path, Qt::white);
  if (option.state & QStyle::State_HasFocus) {
    painter->setPen(QPen(QColor(0x1E, 0x90, 0xFF), 1.5));
    painter->drawPath(path);
  }
  const bool active = index.data(UserListModel::ActiveRole).toBool();
  const QRect avatar(card.left() + 14, card.center().y() - 20, 40, 40);
  painter->setPen(Qt::NoPen);
  painter->setBrush(active ? QColor(0x4C, 0xAF, 0x50) : QColor(0x9E, 0x9E, 0x9E));
  painter->drawEllipse(avatar);
  painter->drawPixmap(avatar.adjusted(8, 8, -8, -8),
                      AppIcons::tinted(active ? QStringLiteral("avatar-default-symbolic")
                                              : QStringLiteral("action-unavailable-symbolic"),
                                       Qt::white, 24));
  const int left = avatar.right() + 14;
  // Keeps 56 pixels at the right for the menu button. In a 400 pixel row the text starts at 67 and
  // is 276 wide, so it ends at 343, clear of the button at 355.
  const int width = card.right() - 56 - left;
  QFont bold = option.font;
  bold.setWeight(QFont::Bold);
  painter->setFont(bold);
  painter->setPen(Qt::black);
  const QFontMetrics boldMetrics(bold);
  const QString name = index.data(UserListModel::NameRole).toString();
  const QString label = index.data(UserListModel::StandingRole).toString();
  QFont small = option.font;
  small.setPointSizeF(small.pointSizeF() * 0.8);
  const QFontMetrics smallMetrics(small);
  // The extra 22 is an 8 pixel gap after the name plus 14 of padding inside the chip. A label 60
  // wide reserves 82, so a 276 wide line leaves 194 for the name, which is shortened first so that
  // the chip always has room.
  const int labelWidth = label.isEmpty() ? 0 : smallMetrics.horizontalAdvance(label) + 22;
  const QString shown = boldMetrics.elidedText(name, Qt::ElideRight, width - labelWidth);
  painter->drawText(QRect(left, card.top() + 8, width, 20), Qt::AlignVCenter, shown);
  if (!label.isEmpty()) {
    // The one signed in now stands out in green; an ended or inactive one is grey.
    const bool live = label == standingLabel(UserStanding::signedInNow);
    const QRect chip(left + boldMetrics.horizontalAdvance(shown) + 8, card.top() + 9,
                     labelWidth - 8, 18);
    painter->setPen(Qt::NoPen);
    painter->setBrush(live ? QColor(0xE8, 0xF5, 0xE9) : QColor(0xEE, 0xEE, 0xEE));
    painter->drawRoundedRect(chip, 9, 9);
    painter->setFont(small);
    painter->setPen(live ? QColor(0x1B, 0x5E, 0x20) : QColor(0x61, 0x61, 0x61));
    painter->drawText(chip, Qt::AlignCenter, label);
  }
  painter->setFont(option.font);
  painter->setPen(QColor(0x61, 0x61, 0x61));
  int top = card.top() + 30;
  // A line with nothing to say (a code sign-in has no e-mail) leaves no gap.
  for (int role : {UserListModel::EmailRole, UserListModel::RoleLineRole,
                   UserListModel::VersionLineRole, UserListModel::SignInLineRole}) {
    const QString line = index.data(role).toString();
    if (line.isEmpty()) continue;
    painter->drawText(QRect(left, top, width, 18), Qt::AlignVCenter,
                      option.fontMetrics.elidedText(line, Qt::ElideRight, width));
    // Moves down only after a drawn line. Without an e-mail the role line is at 30, the version at
    // 48 and the sign-in at 66 below the card's top.
    top += 18;
  }
  AppIcons::themed(QStringLiteral("view-more-symbolic"))
      .paint(painter, menuButtonRect(index).adjusted(6, 6, -6, -6));
  painter->restore();
}

// Reacts to a mouse release on the menu button and reports it as handled. Returning false for
// everything else leaves the event to the view's normal treatment.
bool UserListDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem&,
                                   const QModelIndex& index) {
  if (event->type() != QEvent::MouseButtonRelease) return false;
  // The event position and visualRect() both use viewport coordinates, so they compare directly;
  // the menu needs global ones.
  const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
  if (!menuButtonRect(index).contains(at)) return false;
  openMenu_(index.row(), view_->viewport()->mapToGlobal(at));
  return true;
}

// ---- page

UserManagementPage::UserManagementPage(QWidget* parent)
    : QWidget(parent),
      stack_(new QStackedWidget),
      emptyState_(new QLabel),
      list_(new QListView),
      model_(new UserListModel(this)) {
  setObjectName(QStringLiteral("userManagementPage"));
  emptyState_->setObjectName(QStringLiteral("usersEmpty"));
  emptyState_->setAlignment(Qt::AlignCenter);
  emptyState_->setText(
      tr("<p><b>No users found</b></p><p style='color:#757575'>Users will appear "
         "here when they sign in</p>"));
  list_->setObjectName(QStringLiteral("usersList"));
  list_->setFrameShape(QFrame::NoFrame);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setUniformItemSizes(true);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setResizeMode(QListView::Adjust);
  ListWidthFollower::follow(list_);
  list_->setStyleSheet(
      QStringLiteral("QListView { background: transparent; } "
                     "QListView::item:selected { background: transparent; }"));
  list_->setModel(model_);
  // A view does not take ownership of its delegate; this one is deleted with list_ because the
  // list is its parent.
  list_->setItemDelegate(
      new UserListDelegate(list_, [this](int row, QPoint at) { showMenu(row, at); }));
  // The menu key, Enter or Space opens the current row's menu.
  list_->installEventFilter(this);
  auto* loading = new QLabel(tr("Loading…"));
  loading->setAlignment(Qt::AlignCenter);
  // The loading label has to be added first, as loadData() selects it by index 0.
  stack_->addWidget(loading);
  stack_->addWidget(emptyState_);
  stack_->addWidget(list_);

  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(16, 8, 16, 8);
  column->addWidget(stack_, 1);
  auto* invite =
      new QPushButton(AppIcons::themed(QStringLiteral("contact-new-symbolic")), tr("INVITE USER"));
  invite->setObjectName(QStringLiteral("inviteUserButton"));
  connect(invite, &QPushButton::clicked, this, [this] {
    if (Navigator* navigator = Navigator::of(this))
      navigator->pushPage(QStringLiteral("qr_generator"));
  });
  auto* inviteRow = new QHBoxLayout;
  inviteRow->addStretch(1);
  inviteRow->addWidget(new PermissionGate(QStringLiteral("admin.manage_users"), invite));
  column->addLayout(inviteRow);

  QHBoxLayout* actions = PageScaffold::wrap(this, tr("User Management"), body);
  auto* refresh = new QToolButton;
  refresh->setObjectName(QStringLiteral("refreshButton"));
  refresh->setIcon(AppIcons::themed(QStringLiteral("view-refresh-symbolic")));
  refresh->setToolTip(tr("Refresh"));
  refresh->setAutoRaise(true);
  connect(refresh, &QToolButton::clicked, this, &UserManagementPage::loadData);
  actions->addWidget(refresh);
  // Comes last because loading switches the stack, fills the model and may show an error on the
  // page.
  loadData();
}

void UserManagementPage::showError(const QString& text) {
  SnackBarHelper::show(this, SnackBar{.text = text, .background = QColor(0xD3, 0x2F, 0x2F)});
}

void UserManagementPage::showSuccess(const QString& text) {
  SnackBarHelper::show(this, SnackBar{.text = text, .background = QColor(0x38, 0x8E, 0x3C)});
}

// Reads the directory, rebuilds all rows and then starts the sign-in request without waiting for
// it. If loadDirectory() throws, the model keeps its earlier rows, so the list returns with them
// under the error message; on a first load the empty state shows instead.
void UserManagementPage::loadData() {
  stack_->setCurrentIndex(0);
  try {
    AccessAdminService& service = AccessAdminService::instance();
    const AccessDirectory directory = service.loadDirectory();
    allRoles_ = directory.roles;
    assignableRoles_ = assignableRoles(directory.roles);
    const QHash<QString, int> moduleCounts = CredentialRoles::customModuleCounts(allRoles_);
    QList<UserListRow> rows;
    for (const AppUser& user : directory.users) {
      // The refusal text is stored with the row; buildMenu() treats a non-empty one as a lock.
      rows.append(
          {user, roleNameOf(user, allRoles_, moduleCounts), service.accessChangeRefusal(user)});
    }
    model_->reset(std::move(rows));
    // The new rows are built without sign-ins. Applying the last known ones at once keeps those
    // details on screen until a newer answer arrives.
    model_->setSignIns(signIns_);
  } catch (const std::exception& e) {
    showError(tr("Failed to load users: ") + errorText(e));
  }
  // The cast gives both branches one type, since a label pointer and a list pointer have no
  // implicit conversion to each other.
  stack_->setCurrentWidget(model_->rowCount() == 0 ? static_cast<QWidget*>(emptyState_) : list_);
  loadSignIns();
}

// The sign-ins come from the cloud after the list shows; without an answer the rows keep what
// the local store says.
void UserManagementPage::loadSignIns() {
  detached([](QPointer<UserManagementPage> self) -> QCoro::Task<> {
    // Stays unset when the call throws, which separates a failed load from an answer with no
    // sign-ins. Only a real answer replaces signIns_.
    std::optional<QList<StaffSignIn>> signIns;
    try {
      signIns = co_await AccessAdminService::instance().loadSignIns();
    } catch (const std::exception& e) {
      qWarning() << "The staff sign-ins could not be loaded:" << e.what();
    }
    if (!self) co_return;
    if (signIns) {
      self->signIns_.clear();
      // Inserting replaces an existing entry, so if a user appears twice the later one in the list
      // counts.
      for (const StaffSignIn& signIn : *signIns) self->signIns_.insert(signIn.userId, signIn);
      self->model_->setSignIns(self->signIns_);
    }
    // Sent after a failed load too, because followSignInEnd() waits for this signal before its
    // next round.
    Q_EMIT self->signInsLoaded();
  }(this));
}

// Polls after a role change until the user's sign-in is no longer live. It makes at most 15 rounds
// with a 2 second pause before each, so about 30 seconds plus loading time. A user without a live
// sign-in in signIns_ starts no polling at all.
void UserManagementPage::followSignInEnd(const QString& userId) {
  if (!signIns_.value(userId).live) return;
  detached([](QPointer<UserManagementPage> self, QString user) -> QCoro::Task<> {
    // The page is tested before signIns_ is read, since it may have been destroyed during the
    // previous round's wait.
    for (int tries = 0; tries < 15 && self && self->signIns_.value(user).live; ++tries) {
      co_await QCoro::sleepFor(std::chrono::seconds(2));
      if (!self) co_return;
      self->loadSignIns();
      co_await qCoro(self.data(), &UserManagementPage::signInsLoaded);
    }
  }(this, userId));
}

// Run at the start of each action, because the permission can be lost while the page or a menu is
// open. It shows the error itself, so callers just stop on false.
bool UserManagementPage::ensureCanManageUsers() {
  if (PermissionService::instance().state().can(QStringLiteral("admin.manage_users"))) return true;
  showError(tr("You no longer have permission to manage users."));
  return false;
}

// Builds the menu from a copy of the row; value() gives a default row if the number is out of
// range. The actions capture the user by value, so a reload while the menu is open cannot redirect
// them to someone else.
QMenu* UserManagementPage::buildMenu(int row) {
  const UserListRow entry = model_->rows().value(row);
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("userMenu"));
  const bool locked = !entry.lockedReason.isEmpty();
  if (locked) {
    // The reason appears as a disabled first entry, which explains why the three actions below it
    // are greyed out.
    QAction* note = menu->addAction(entry.lockedReason);
    note->setEnabled(false);
    menu->addSeparator();
  }
  const AppUser user = entry.user;
  QAction* role = menu->addAction(AppIcons::themed(QStringLiteral("system-users-symbolic")),
                                  user.roleId.isEmpty() ? tr("Assign Role") : tr("Change Role"));
  connect(role, &QAction::triggered, this, [this, user] { detached(assignRole(user)); });
  QAction* overrides = menu->addAction(AppIcons::themed(QStringLiteral("emblem-system-symbolic")),
                                       tr("Permission Overrides"));
  connect(overrides, &QAction::triggered, this, [this, user] { detached(manageOverrides(user)); });
  menu->addSeparator();
  QAction* toggle =
      user.isActive
          ? menu->addAction(QIcon(AppIcons::blockSymbol(kRed, 16)), tr("Deactivate"))
          : menu->addAction(
                QIcon(AppIcons::tinted(QStringLiteral("object-select-symbolic"), kGreen, 16)),
                tr("Activate"));
  connect(toggle, &QAction::triggered, this, [this, user] { detached(toggleUserStatus(user)); });
  for (QAction* action : {role, overrides, toggle}) action->setEnabled(!locked);
  return menu;
}

void UserManagementPage::showMenu(int row, QPoint globalAt) {
  QMenu* menu = buildMenu(row);
  // popup() returns at once, so the menu has to delete itself when it closes.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  // Inside the window, whatever the screen around it: the ⋮ stands at the row's right edge.
  const QWidget* frame = window();
  const QRect area(frame->mapToGlobal(QPoint(0, 0)), frame->size());
  menu->popup(PopupPlacement::inside(area, globalAt, menu->sizeHint()));
}

// Gives keyboard users the same menu as the painted button. The handled keys are consumed so that
// the list does not act on them as well; with no current row they pass through.
bool UserManagementPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    const QModelIndex current = list_->currentIndex();
    if (current.isValid() && (key == Qt::Key_Menu || key == Qt::Key_Return ||
                              key == Qt::Key_Enter || key == Qt::Key_Space)) {
      const QRect rect = list_->visualRect(current);
      // Subtracting (60, -8) moves 60 left and 8 down from the card's corner: a corner at (399, 0)
      // gives (339, 8).
      showMenu(current.row(), list_->viewport()->mapToGlobal(rect.topRight() - QPoint(60, -8)));
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// Asks for a role, saves it and reloads. Cancelling or picking the role the user already has ends
// it without a change.
QCoro::Task<> UserManagementPage::assignRole(AppUser user) {
  QPointer<UserManagementPage> self(this);
  if (!ensureCanManageUsers()) co_return;
  const std::optional<Role> chosen = co_await chooseRole(this, assignableRoles_);
  if (!self || !chosen || chosen->roleId == user.roleId) co_return;
  try {
    const AccessAdminService::Outcome outcome =
        co_await AccessAdminService::instance().changeRole(user, chosen->roleId);
    if (!self) co_return;
    // Any outcome but done is reported as saved on this device with the cloud call failed. The
    // list is reloaded in both cases, as the local data has changed.
    if (outcome == AccessAdminService::Outcome::done) {
      showSuccess(tr("Role updated successfully"));
    } else {
      showError(tr("Role updated locally, but cloud RPC failed. Sync will retry."));
    }
    loadData();
    followSignInEnd(user.userId);
  } catch (const std::exception& e) {
    // The awaited call can throw after the page is gone, so the pointer is tested here too.
    if (self) showError(tr("Failed to update role: ") + errorText(e));
  }
}

// The direction comes from the copied user, not from the current row. An active user gets the
// title "Deactivate User?" and a DEACTIVATE button, and nowActive becomes false.
QCoro::Task<> UserManagementPage::toggleUserStatus(AppUser user) {
  QPointer<UserManagementPage> self(this);
  if (!ensureCanManageUsers()) co_return;
  const QString action = user.isActive ? QStringLiteral("deactivate") : QStringLiteral("activate");
  const bool yes =
      co_await confirmDialog(this, capitalizeFirst(action) + tr(" User?"),
                             tr("Are you sure you want to ") + action + QLatin1Char(' ') +
                                 userDisplayName(user) + QLatin1Char('?'),
                             tr("CANCEL"), action.toUpper());
  if (!self || !yes) co_return;
  const bool nowActive = !user.isActive;
  try {
    const AccessAdminService::Outcome outcome =
        co_await AccessAdminService::instance().setActive(user, nowActive);
    if (!self) co_return;
    if (outcome == AccessAdminService::Outcome::done) {
      showSuccess(tr("User ") + (nowActive ? tr("activated") : tr("deactivated")));
    } else {
      showError(tr("Status updated locally, but cloud RPC failed. Sync will retry."));
    }
    loadData();
  } catch (const std::exception& e) {
    if (self) showError(tr("Failed to update user: ") + errorText(e));
  }
}

// Opens the overrides page on top of this one and waits until its route finishes. The wait can be
// long, so the page is checked before the reload that picks up any edits.
QCoro::Task<> UserManagementPage::manageOverrides(AppUser user) {
  QPointer<UserManagementPage> self(this);
  if (!ensureCanManageUsers()) co_return;
  Navigator* navigator = Navigator::of(this);
  if (!navigator) co_return;
  Route* route = navigator->push(
      new PermissionGuard({QStringLiteral("admin.manage_users")}, new UserOverridesPage(user)),
      QStringLiteral("user_overrides"));
  co_await qCoro(route, &Route::finished);
  if (self) loadData();
}
