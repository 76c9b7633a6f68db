/*
 * Lists the owner's login credentials and lets the user revoke them. The page's load fetches roles
 * and credentials in a detached coroutine, turns them into display rows, resets the model with
 * them and picks one of three stacked views: spinner, text or list. The delegate paints each row,
 * including a revoke button that is no widget, so it also tests mouse releases against the
 * button's rectangle. That click and the Delete key both end in confirmAndRevoke, which asks,
 * revokes through the service and loads the list again.
 */
#include "access_control/presentation/pages/credentials_page.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "access_control/application/auth_service.h"
#include "access_control/application/credential_roles.h"
#include "access_control/application/qr_auth_service.h"
#include "core/detached.h"
#include "state/app_state.h"
#include "viewmodels/error_text.h"
#include "widgets/app_icons.h"
#include "widgets/busy_spinner.h"
#include "widgets/dialog_route.h"
#include "widgets/page_scaffold.h"
#include "widgets/qr_code_view.h"
#include "widgets/snack_bar_helper.h"

namespace {
// Fits the offsets used in paint: title from 10 to 32, role line from 34 to 54, status line from
// 54 to 74, and 10 pixels left below. Change them together.
constexpr int kRowHeight = 84;

void showMessage(QWidget* context, const QString& text, bool failure = false) {
  SnackBar bar{text};
  if (failure) bar.background = QColor(0xD3, 0x2F, 0x2F);
  SnackBarHelper::show(context, bar);
}
}  // namespace

// ---- model

int CredentialListModel::rowCount(const QModelIndex& parent) const {
  // The list is flat, so a valid parent, which would be a row, has no children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

void CredentialListModel::reset(QList<CredentialRow> rows) {
  // The begin and end calls must enclose the swap: they tell the view to drop the indexes it holds
  // into the old rows.
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

QVariant CredentialListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rows_.size()) return {};
  const CredentialRow& row = rows_[index.row()];
  switch (role) {
    case Qt::DisplayRole:
    case TitleRole:
      return row.title;
    // The rows are painted, so the two lines below the title reach assistive tools through this
    // role.
    case Qt::AccessibleDescriptionRole:
      return row.roleLine + QLatin1Char('\n') + row.statusLine;
    case IsOtpRole:
      return row.isOtp;
    case RoleLineRole:
      return row.roleLine;
    case StatusLineRole:
      return row.statusLine;
    case TokenIdRole:
      return row.tokenId;
    default:
      return {};
  }
}

// ---- delegate

CredentialListDelegate::CredentialListDelegate(CredentialsPage* page, QListView* view)
    : QStyledItemDelegate(view), page_(page), view_(view) {}

QSize CredentialListDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
  // Rows take the viewport's width; the view lays them out again when it is resized.
  return {1, kRowHeight};
}

// Painting and hit testing share this rectangle, so the click area cannot move away from the drawn
// word. In a row 400 pixels wide starting at 0, right() is 399 and the button covers 303 to 386.
QRect CredentialListDelegate::revokeRect(const QModelIndex& index) const {
  const QRect row = view_->visualRect(index);
  return {row.right() - 96, row.center().y() - 16, 84, 32};
}

void CredentialListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
  // The view uses one painter for all rows; without save and restore, the pen, font and brush set
  // here would leak into the next row.
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  const QRect row = option.rect;
  if (option.state & QStyle::State_HasFocus) painter->fillRect(row, QColor(0xE3, 0xF2, 0xFD));
  const bool isOtp = index.data(CredentialListModel::IsOtpRole).toBool();
  // The leading avatar.
  const QRect avatar(row.left() + 16, row.center().y() - 20, 40, 40);
  painter->setPen(Qt::NoPen);
  painter->setBrush(QColor(0xE8, 0xEA, 0xF6));
  painter->drawEllipse(avatar);
  const QRect glyph = avatar.adjusted(10, 10, -10, -10);
  if (isOtp) {
    AppIcons::themed(QStringLiteral("dialog-password-symbolic")).paint(painter, glyph);
  } else {
    painter->drawPixmap(glyph, QrCodeView::symbol(glyph.width(), QColor(0x28, 0x35, 0x93)));
  }
  // The title with its kind label.
  const int left = avatar.right() + 16;
  // In a row 400 pixels wide the avatar ends at 55, so the text starts at 71. The button starts at
  // 303, which leaves 303 - 71 - 12 = 220 pixels.
  const int textWidth = revokeRect(index).left() - left - 12;
  QFont bold = option.font;
  bold.setWeight(QFont::DemiBold);
  painter->setFont(bold);
  painter->setPen(Qt::black);
  // The title gives up 56 pixels of the text width for the gap and the kind label: of 220 pixels
  // it may fill 164 before it is cut with an ellipsis.
  const QString title = QFontMetrics(bold).elidedText(
      index.data(CredentialListModel::TitleRole).toString(), Qt::ElideRight, textWidth - 56);
  const QRect titleRect(left, row.top() + 10, textWidth, 22);
  painter->drawText(titleRect, Qt::AlignVCenter | Qt::AlignLeft, title);
  // Measured after the shortening, so the kind label follows the words as drawn, at a distance of
  // 8 pixels.
  const int titleWidth = QFontMetrics(bold).horizontalAdvance(title);
  QFont small = option.font;
  small.setPointSizeF(option.font.pointSizeF() * 0.8);
  painter->setFont(small);
  const QString kind = isOtp ? QStringLiteral("OTP") : QStringLiteral("QR");
  const QRect chip(left + titleWidth + 8, titleRect.center().y() - 9,
                   QFontMetrics(small).horizontalAdvance(kind) + 14, 18);
  painter->setPen(Qt::NoPen);
  painter->setBrush(isOtp ? QColor(0xE1, 0xF5, 0xFE) : QColor(0xE8, 0xF5, 0xE9));
  painter->drawRoundedRect(chip, 9, 9);
  painter->setPen(isOtp ? QColor(0x01, 0x57, 0x9B) : QColor(0x1B, 0x5E, 0x20));
  painter->drawText(chip, Qt::AlignCenter, kind);
  // The two lines below.
  painter->setFont(option.font);
  painter->setPen(QColor(0x61, 0x61, 0x61));
  const QFontMetrics metrics(option.font);
  painter->drawText(QRect(left, row.top() + 34, textWidth, 20), Qt::AlignVCenter,
                    metrics.elidedText(index.data(CredentialListModel::RoleLineRole).toString(),
                                       Qt::ElideRight, textWidth));
  painter->drawText(QRect(left, row.top() + 54, textWidth, 20), Qt::AlignVCenter,
                    metrics.elidedText(index.data(CredentialListModel::StatusLineRole).toString(),
                                       Qt::ElideRight, textWidth));
  // The revoke button.
  painter->setPen(QColor(0xC6, 0x28, 0x28));
  painter->setFont(bold);
  painter->drawText(revokeRect(index), Qt::AlignCenter, QObject::tr("Revoke"));
  // The thin divider.
  painter->setPen(QColor(0xE0, 0xE0, 0xE0));
  painter->drawLine(row.left() + 16, row.bottom(), row.right() - 16, row.bottom());
  painter->restore();
}

bool CredentialListDelegate::editorEvent(QEvent* event, QAbstractItemModel*,
                                         const QStyleOptionViewItem&, const QModelIndex& index) {
  if (event->type() != QEvent::MouseButtonRelease) return false;
  const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
  // A release elsewhere in the row is reported as not handled, which leaves it to the view's
  // ordinary treatment.
  if (!revokeRect(index).contains(at)) return false;
  // The cast holds because this delegate serves a view set directly on a CredentialListModel. A
  // proxy model placed in between would break it, and the row number with it.
  const auto* model = static_cast<const CredentialListModel*>(index.model());
  page_->confirmAndRevoke(model->rows()[index.row()]);
  return true;
}

// ---- page

CredentialsPage::CredentialsPage(QWidget* parent)
    : QWidget(parent),
      refresh_(new QToolButton),
      stack_(new QStackedWidget),
      text_(new QLabel),
      list_(new QListView),
      model_(new CredentialListModel(this)) {
  setObjectName(QStringLiteral("credentialsPage"));
  auto* busy = new QWidget;
  auto* busyColumn = new QVBoxLayout(busy);
  busyColumn->addWidget(new BusySpinner(36), 0, Qt::AlignCenter);
  text_->setObjectName(QStringLiteral("statusText"));
  text_->setAlignment(Qt::AlignCenter);
  text_->setWordWrap(true);
  // Error messages end up in this label; as plain text, any markup in them is shown literally.
  text_->setTextFormat(Qt::PlainText);
  list_->setObjectName(QStringLiteral("credentialList"));
  list_->setModel(model_);
  list_->setItemDelegate(new CredentialListDelegate(this, list_));
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setResizeMode(QListView::Adjust);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Key presses go to the focused list and not to the page, so the page has to watch the list to
  // see Delete.
  list_->installEventFilter(this);
  // The spinner must be added first, because showLoading selects it by index 0.
  stack_->addWidget(busy);
  stack_->addWidget(text_);
  stack_->addWidget(list_);

  QHBoxLayout* actions = PageScaffold::wrap(this, tr("Active Credentials"), stack_);
  refresh_->setObjectName(QStringLiteral("refreshButton"));
  refresh_->setIcon(AppIcons::themed(QStringLiteral("view-refresh")));
  refresh_->setToolTip(tr("Refresh"));
  refresh_->setAutoRaise(true);
  actions->addWidget(refresh_);
  connect(refresh_, &QToolButton::clicked, this, &CredentialsPage::load);
  // Loading comes last, since it uses the button, the stack and the label set up above.
  load();
}

QString CredentialsPage::statusText() const {
  // The label keeps its last words while hidden, so they count only while it is the visible view.
  return stack_->currentWidget() == text_ ? text_->text() : QString();
}

void CredentialsPage::showLoading() {
  loading_ = true;
  // With the button disabled, a click cannot start a second load while this one runs.
  refresh_->setEnabled(false);
  stack_->setCurrentIndex(0);
}

void CredentialsPage::showText(const QString& text) {
  text_->setText(text);
  stack_->setCurrentWidget(text_);
}

void CredentialsPage::load() {
  if (!AuthService::instance().currentUser()) {
    loading_ = false;
    refresh_->setEnabled(true);
    showText(tr("Not signed in."));
    Q_EMIT loaded();
    return;
  }
  showLoading();
  // The page comes in as a parameter and not as a capture: parameters are kept in the coroutine's
  // frame, while captures would vanish with the temporary lambda at the first suspension.
  detached([](QPointer<CredentialsPage> self) -> QCoro::Task<> {
    QList<Role> roles;
    QHash<QString, int> moduleCounts;
    QList<ListedCredential> credentials;
    QString error;
    try {
      QRAuthService& service = QRAuthService::instance();
      // The owner has to be set before listCredentials is called; without a sync owner the service
      // gets an empty string.
      service.setOwnerUid(AuthService::instance().syncOwnerUid().value_or(QString()));
      roles = CredentialRoles::allRoles();
      moduleCounts = CredentialRoles::customModuleCounts(roles);
      credentials = co_await service.listCredentials();
      sortByExpiry(credentials);
    } catch (const std::exception& e) {
      error = errorText(e);
    }
    // The page may have been closed during the await. Until this check the coroutine works on its
    // own locals and touches no member.
    if (!self) co_return;
    self->loading_ = false;
    self->refresh_->setEnabled(true);
    if (!error.isEmpty()) {
      self->showText(tr("Failed to load credentials: ") + error);
    } else {
      // One reading of the clock serves all rows, so their status lines are measured against the
      // same moment.
      const DateTime now = AppState::instance().now();
      QList<CredentialRow> rows;
      for (const ListedCredential& credential : credentials) {
        rows << credentialRow(credential.token, roles, now, moduleCounts, credential.standing);
      }
      // The model is reset even with no rows, so entries from an earlier load do not linger behind
      // the text.
      self->model_->reset(rows);
      if (rows.isEmpty()) {
        self->showText(tr("No active credentials."));
      } else {
        self->stack_->setCurrentWidget(self->list_);
      }
    }
    Q_EMIT self->loaded();
  }(this));
}

bool CredentialsPage::eventFilter(QObject* watched, QEvent* event) {
  // Delete on the focused row asks to revoke it, as the row's button does.
  if (watched == list_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const QModelIndex current = list_->currentIndex();
    // In an empty list the current index is invalid, and the key passes on to the default
    // handling.
    if ((key->key() == Qt::Key_Delete || key->key() == Qt::Key_Backspace) && current.isValid()) {
      confirmAndRevoke(model_->rows()[current.row()]);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void CredentialsPage::confirmAndRevoke(const CredentialRow& row) {
  // The row is copied into the coroutine's frame, because the caller's reference need not outlive
  // the wait for the dialog.
  detached([](QPointer<CredentialsPage> self, CredentialRow row) -> QCoro::Task<> {
    const QString kind = row.isOtp ? tr("one-time code") : tr("QR credential");
    const bool yes = co_await confirmDialog(
        self, tr("Revoke credential?"),
        tr("This ") + kind +
            tr(" will stop working immediately. Existing sessions using it will be rejected on "
               "their next sync."),
        tr("Cancel"), tr("Revoke"));
    // The page can disappear while the question is open, so a yes alone is not enough to go on.
    if (!yes || !self) co_return;
    QString error;
    try {
      co_await QRAuthService::instance().revokeToken(row.tokenId);
    } catch (const std::exception& e) {
      error = errorText(e);
    }
    if (!self) co_return;
    if (!error.isEmpty()) {
      // The cloud did not confirm: the credential still works, so it stays listed.
      showMessage(self, tr("Error: ") + error, true);
      co_return;
    }
    showMessage(self, tr("Revoked ") + (row.isOtp ? QStringLiteral("OTP") : QStringLiteral("QR")) +
                          tr(" access"));
    // The list is fetched again instead of dropping the row locally, so it shows what the service
    // now reports.
    self->load();
  }(this, row));
}
