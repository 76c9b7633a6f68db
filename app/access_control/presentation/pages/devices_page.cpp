/*
 * Lists devices in a view whose model holds the last loaded rows and whose delegate paints them
 * and spots clicks on "Release". load() asks the service for the devices, resets the model and
 * then picks what the stack shows: the busy bar, a text or the list. A click and a key press both
 * end in confirmAndRelease(), which asks, sends the release and loads again on success. Both
 * coroutines can outlive the page, so they test a QPointer to it after a wait before touching
 * members.
 */
#include "access_control/presentation/pages/devices_page.h"

#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "access_control/application/access_admin_service.h"
#include "access_control/application/access_age_texts.h"
#include "access_control/application/user_list.h"
#include "core/detached.h"
#include "core/rtl_text.h"
#include "state/app_state.h"
#include "viewmodels/error_text.h"
#include "widgets/app_icons.h"
#include "widgets/dialog_route.h"
#include "widgets/list_width_follower.h"
#include "widgets/page_scaffold.h"
#include "widgets/snack_bar_helper.h"

namespace {
// Fits the name line and up to three detail lines: the details start 30 px down and take 16 px
// each, so three end at 78 and leave 6 px free.
constexpr int kRowHeight = 84;
}  // namespace

QString deviceIconFor(const QString& platform) {
  if (platform == QStringLiteral("android") || platform == QStringLiteral("ios")) {
    return QStringLiteral("phone-symbolic");
  }
  if (platform == QStringLiteral("windows") || platform == QStringLiteral("macos") ||
      platform == QStringLiteral("linux")) {
    return QStringLiteral("computer-symbolic");
  }
  if (platform == QStringLiteral("web")) return QStringLiteral("web-browser-symbolic");
  // An empty or unknown platform text also ends here, so a row has an icon name in every case.
  return QStringLiteral("multimedia-player-symbolic");
}

// ---- model

int DeviceListModel::rowCount(const QModelIndex& parent) const {
  // The list is flat: a valid parent is a row, and rows have no children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

// Replaces rows, clock and names together between the begin and end calls, so the view drops its
// old indexes and can't mix old and new data. The ages shown are measured from `now` as given
// here, not from the time of painting, so they stand still until the next load.
void DeviceListModel::reset(QList<UserDeviceRow> rows, DateTime now,
                            QHash<QString, QString> userNames) {
  beginResetModel();
  rows_ = std::move(rows);
  now_ = now;
  userNames_ = std::move(userNames);
  endResetModel();
}

QVariant DeviceListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rows_.size()) return {};
  const UserDeviceRow& row = rows_[index.row()];
  switch (role) {
    case Qt::DisplayRole:
    case NameRole:
      return row.deviceName;
    case BadgeRole:
      // The slot decides first: an administrator's device without a slot gets the empty text, and
      // the delegate then draws no badge.
      if (!row.isPrimary) return QString();
      return row.isAdmin ? QStringLiteral("ADMIN") : QStringLiteral("ACTIVE");
    case LinesRole: {
      QStringList lines{tr("User: ") + userNames_.value(row.userId, row.userId),
                        tr("Platform: ") + row.platform + QStringLiteral(" • Last seen: ") +
                            relativeTime(row.lastSeenAt, now_)};
      // The third line appears just for rows with a release time; a new line beyond it needs a
      // larger kRowHeight.
      if (row.releasedAt) lines << tr("Released: ") + relativeTime(*row.releasedAt, now_);
      return lines;
    }
    case PlatformRole:
      return row.platform;
    case PrimaryRole:
      return row.isPrimary;
    default:
      return {};
  }
}

// ---- delegate

DeviceListDelegate::DeviceListDelegate(QListView* view, std::function<void(int)> release)
    : QStyledItemDelegate(view), view_(view), release_(std::move(release)) {}

// Takes the width from the viewport, so a row spans the visible list. The height is the same for
// every row, which the view's uniform item sizes setting relies on.
QSize DeviceListDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
  return {view_->viewport()->width(), kRowHeight};
}

QRect DeviceListDelegate::releaseRect(const QModelIndex& index) const {
  // An empty rectangle contains no point, so this one test both hides the button in paint() and
  // keeps clicks on such rows from doing anything.
  if (!index.data(DeviceListModel::PrimaryRole).toBool()) return {};
  const QRect row = view_->visualRect(index);
  // Painting and click testing share this rectangle, so the target can't drift from the drawn
  // text. In a row from x 0 to 399 the button covers 303 to 386.
  return {row.right() - 96, row.center().y() - 16, 84, 32};
}

void DeviceListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  const QRect row = option.rect;
  // Marks the row that Enter or Space will act on.
  if (option.state & QStyle::State_HasFocus) painter->fillRect(row, QColor(0xE3, 0xF2, 0xFD));
  painter->setPen(QColor(0xE0, 0xE0, 0xE0));
  painter->drawLine(row.bottomLeft(), row.bottomRight());
  AppIcons::themed(deviceIconFor(index.data(DeviceListModel::PlatformRole).toString()))
      .paint(painter, QRect(row.left() + 16, row.center().y() - 14, 28, 28));
  const int left = row.left() + 60;
  // The 60 px on the left hold the icon and the 110 on the right the button. A 400 px row leaves
  // 230 for text, from 60 to 289, clear of a button starting at 303. Rows without a button keep
  // the same gap.
  const int width = row.width() - 60 - 110;
  QFont bold = option.font;
  bold.setWeight(QFont::DemiBold);
  painter->setFont(bold);
  painter->setPen(Qt::black);
  const QString name = index.data(DeviceListModel::NameRole).toString();
  const QFontMetrics metrics(bold);
  // The 70 px held back leave room for the badge, which follows the shortened name rather than the
  // full one.
  const QString shown = metrics.elidedText(name, Qt::ElideRight, width - 70);
  painter->drawText(QRect(left, row.top() + 8, width, 20), Qt::AlignVCenter, shown);
  const QString badge = index.data(DeviceListModel::BadgeRole).toString();
  if (!badge.isEmpty()) {
    QFont small = option.font;
    small.setPointSizeF(small.pointSizeF() * 0.75);
    small.setWeight(QFont::Bold);
    // Placed by the width of the name as drawn, in the bold font; the extra 12 px give the badge
    // text 6 on each side.
    const QRect pill(left + metrics.horizontalAdvance(shown) + 8, row.top() + 10,
                     QFontMetrics(small).horizontalAdvance(badge) + 12, 16);
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(0xC8, 0xE6, 0xC9));
    painter->drawRoundedRect(pill, 8, 8);
    painter->setFont(small);
    painter->setPen(QColor(0x1B, 0x5E, 0x20));
    painter->drawText(pill, Qt::AlignCenter, badge);
  }
  painter->setFont(option.font);
  painter->setPen(QColor(0x61, 0x61, 0x61));
  int top = row.top() + 30;
  for (const QString& line : index.data(DeviceListModel::LinesRole).toStringList()) {
    painter->drawText(QRect(left, top, width, 16), Qt::AlignVCenter,
                      option.fontMetrics.elidedText(line, Qt::ElideRight, width));
    top += 16;
  }
  const QRect release = releaseRect(index);
  if (!release.isNull()) {
    painter->setPen(QColor(0x1E, 0x90, 0xFF));
    painter->drawText(release, Qt::AlignCenter, tr("Release"));
  }
  painter->restore();
}

bool DeviceListDelegate::editorEvent(QEvent* event, QAbstractItemModel*,
                                     const QStyleOptionViewItem&, const QModelIndex& index) {
  // Acts when the mouse button is let go. The type test must stay ahead of the cast, which is
  // valid for mouse events alone.
  if (event->type() != QEvent::MouseButtonRelease) return false;
  const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
  if (!releaseRect(index).contains(at)) return false;
  // Passes just the row number; the page looks up the device itself. Returning true afterwards
  // marks the event as handled.
  release_(index.row());
  return true;
}

// ---- page

DevicesPage::DevicesPage(QWidget* parent)
    : QWidget(parent),
      stack_(new QStackedWidget),
      text_(new QLabel),
      list_(new QListView),
      model_(new DeviceListModel(this)),
      refresh_(new QToolButton) {
  setObjectName(QStringLiteral("devicesPage"));
  auto* progress = new QWidget;
  auto* progressColumn = new QVBoxLayout(progress);
  auto* ring = new QProgressBar;
  // Equal minimum and maximum turn the bar into a busy indicator without a percentage.
  ring->setRange(0, 0);
  ring->setMaximumWidth(160);
  progressColumn->addWidget(ring, 0, Qt::AlignCenter);
  text_->setObjectName(QStringLiteral("devicesText"));
  text_->setAlignment(Qt::AlignCenter);
  text_->setWordWrap(true);
  list_->setObjectName(QStringLiteral("devicesList"));
  list_->setFrameShape(QFrame::NoFrame);
  list_->setUniformItemSizes(true);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setResizeMode(QListView::Adjust);
  ListWidthFollower::follow(list_);
  list_->setModel(model_);
  // The row is handed over as a copy, and value() gives a default-built one if the number is out
  // of range.
  list_->setItemDelegate(new DeviceListDelegate(
      list_, [this](int row) { detached(confirmAndRelease(model_->rows().value(row))); }));
  // Enter or Space on a row that holds a slot offers its release.
  list_->installEventFilter(this);
  // The busy bar must be added first, because setLoading() selects it by index 0. The other two
  // are selected by pointer.
  stack_->addWidget(progress);
  stack_->addWidget(text_);
  stack_->addWidget(list_);

  refresh_->setObjectName(QStringLiteral("refreshButton"));
  refresh_->setIcon(AppIcons::themed(QStringLiteral("view-refresh-symbolic")));
  refresh_->setToolTip(tr("Refresh"));
  refresh_->setAutoRaise(true);
  connect(refresh_, &QToolButton::clicked, this, [this] { detached(load()); });
  PageScaffold::wrap(this, tr("Devices"), stack_)->addWidget(refresh_);
  // Comes last because load() uses the stack, the text, the model and the refresh button, some of
  // them before its first wait.
  detached(load());
}

QHash<QString, QString> DevicesPage::userNames() {
  QHash<QString, QString> names;
  try {
    for (const AppUser& user : AccessAdminService::instance().loadDirectory().users) {
      names.insert(user.userId, userDisplayName(user));
    }
  } catch (const std::exception& error) {
    // The devices still show, named by user id.
    qWarning("devices: user names not read: %s", error.what());
  }
  // After a failure this is empty or holds just the names gathered so far; the model then falls
  // back to the id for the rest.
  return names;
}

// Also empty while the busy bar shows, so isLoading() is needed to tell that state from a visible
// list.
QString DevicesPage::bodyText() const {
  return stack_->currentWidget() == text_ ? text_->text() : QString();
}

// Passing false doesn't leave the busy bar: the caller must then select the text or the list. The
// disabled button keeps a second load from being started by it while one runs.
void DevicesPage::setLoading(bool loading) {
  loading_ = loading;
  refresh_->setEnabled(!loading);
  if (loading) stack_->setCurrentIndex(0);
}

void DevicesPage::showText(const QString& text) {
  text_->setText(text);
  stack_->setCurrentWidget(text_);
}

QCoro::Task<> DevicesPage::load() {
  QPointer<DevicesPage> self(this);
  if (!AccessAdminService::instance().isSignedIn()) {
    // Enables the refresh button, so the user can try again after signing in.
    setLoading(false);
    showText(tr("Not signed in."));
    co_return;
  }
  setLoading(true);
  try {
    QList<UserDeviceRow> rows = co_await AccessAdminService::instance().loadDevices();
    if (!self) co_return;
    setLoading(false);
    // The names are read after the devices arrive. userNames() handles its own standard
    // exceptions, so a failed directory read doesn't turn a good device list into an error text.
    model_->reset(std::move(rows), AppState::instance().now(), userNames());
    if (model_->rowCount() == 0) {
      showText(tr("No devices yet."));
    } else {
      stack_->setCurrentWidget(list_);
    }
  } catch (const std::exception& e) {
    // The failure may also arrive after the page is gone, so the test is needed here as well.
    if (!self) co_return;
    setLoading(false);
    showText(tr("Failed to load devices: ") + errorText(e));
  }
}

// Takes the row by value, since the model may be reset while the dialog is open or the request is
// running.
QCoro::Task<> DevicesPage::confirmAndRelease(UserDeviceRow row) {
  QPointer<DevicesPage> self(this);
  // Key presses reach this for any current row, without the button test that clicks go through.
  if (!row.isPrimary) co_return;
  const bool yes = co_await confirmDialog(
      this, tr("Force release device?"),
      QLatin1Char('"') + isolatedName(row.deviceName) + QLatin1Char('"') +
          tr(" will lose write access immediately. Any unsynced changes on that device stay "
             "queued and will sync once the user reclaims."),
      tr("Cancel"), tr("Release"));
  // Tests the page first: it may have been destroyed while the dialog was open, whatever the
  // answer was.
  if (!self || !yes) co_return;
  const bool ok = co_await AccessAdminService::instance().forceRelease(row);
  if (!self) co_return;
  // A refused release leaves the list as it was and skips the reload.
  if (!ok) {
    SnackBarHelper::show(
        this, SnackBar{.text = tr("Could not release device — check connection or permissions"),
                       .background = QColor(0xD3, 0x2F, 0x2F)});
    co_return;
  }
  SnackBarHelper::show(this, SnackBar{.text = tr("Released ") + QLatin1Char('"') +
                                              isolatedName(row.deviceName) + QLatin1Char('"')});
  // The model isn't patched by hand; the new slot state comes from a fresh load.
  co_await load();
}

bool DevicesPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    const QModelIndex current = list_->currentIndex();
    // Without a current row the key goes on to the list. With one it is consumed here, even if the
    // row holds no slot and nothing follows.
    if (current.isValid() &&
        (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
      detached(confirmAndRelease(model_->rows().value(current.row())));
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}
