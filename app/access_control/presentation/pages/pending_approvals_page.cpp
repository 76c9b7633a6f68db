/*
 * Shows the pending reviews held by AppState as one flat list, with a heading row before the
 * entries of each group. The delegate paints the cards, while the buttons are real widgets that
 * placeControlsInView() adds to rows as they come into view. Data changes and button actions both
 * go through scheduleRebuild(), which merges requests into one later rebuild(). That replaces all
 * rows, and with them the button widgets, so the controls are placed again at its end.
 */
#include "access_control/presentation/pages/pending_approvals_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>

#include "access_control/application/approval_groups.h"
#include "access_control/presentation/pages/access_denied_page.h"
#include "access_control/presentation/widgets/review_controls.h"
#include "widgets/elided_label.h"
#include "widgets/list_width_follower.h"
#include "widgets/page_scaffold.h"

namespace {
constexpr int kHeadingHeight = 36;
// paint() takes 6 px off this for the gaps, leaving a 58 px card; its two text lines end 52 px
// down.
constexpr int kEntryHeight = 64;
// Kept free of text at the right of a card, where the review buttons sit.
constexpr int kControlsWidth = 96;

// Blends the tint over white into an opaque colour. A channel of 0.2 at alpha 0.5 gives 1 - 0.8 *
// 0.5 = 0.6; alpha 0 gives white, the same as having no tint.
QColor tinted(int reviewStatus) {
  const std::optional<QColor> tint = reviewTint(reviewStatus);
  if (!tint) return Qt::white;
  return QColor::fromRgbF(1 - (1 - tint->redF()) * tint->alphaF(),
                          1 - (1 - tint->greenF()) * tint->alphaF(),
                          1 - (1 - tint->blueF()) * tint->alphaF());
}
}  // namespace

// ---- model

int ApprovalListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

// The reset makes the view discard the widgets set on its rows, so placeControlsInView() has to
// run afterwards. Ages are counted from `now` until the next reset.
void ApprovalListModel::reset(QList<ApprovalListRow> rows, DateTime now) {
  beginResetModel();
  rows_ = std::move(rows);
  now_ = now;
  endResetModel();
}

QVariant ApprovalListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rows_.size()) return {};
  const ApprovalListRow& row = rows_[index.row()];
  switch (role) {
    case HeadingRole:
      return row.isHeading;
    case Qt::DisplayRole:
    case TitleRole:
      return row.isHeading ? row.heading : row.entry.title;
    case SubtitleRole:
      // A heading row has no entry of its own to describe, so it gives no subtitle.
      if (row.isHeading) return {};
      return approvalSubtitle(row.entry.reviewStatus, row.entry.pendingByDeviceName,
                              row.entry.pendingAt, now_);
    case ReviewStatusRole:
      return row.isHeading ? 0 : static_cast<int>(row.entry.reviewStatus);
    default:
      return {};
  }
}

// ---- delegate

QSize ApprovalListDelegate::sizeHint(const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
  const bool heading = index.data(ApprovalListModel::HeadingRole).toBool();
  // Falls back to the option's own width when it names no item view.
  const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
  const int width = view ? view->viewport()->width() : option.rect.width();
  return {width, heading ? kHeadingHeight : kEntryHeight};
}

void ApprovalListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  QFont bold = option.font;
  bold.setWeight(QFont::Bold);
  if (index.data(ApprovalListModel::HeadingRole).toBool()) {
    painter->setFont(bold);
    painter->setPen(QColor(0x42, 0x42, 0x42));
    painter->drawText(option.rect.adjusted(4, 8, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                      index.data(ApprovalListModel::TitleRole).toString());
    // This early way out needs its own restore() to match the save() above.
    painter->restore();
    return;
  }
  // Leaves 2 px above and 4 below, so neighbouring cards stand 6 px apart.
  const QRect card = option.rect.adjusted(0, 2, 0, -4);
  QPainterPath path;
  path.addRoundedRect(QRectF(card), 8, 8);
  painter->fillPath(path, tinted(index.data(ApprovalListModel::ReviewStatusRole).toInt()));
  if (option.state & QStyle::State_HasFocus) {
    painter->setPen(QPen(QColor(0x1E, 0x90, 0xFF), 1.5));
    painter->drawPath(path);
  }
  // The 32 px are side padding of 16 each. A 400 px card gives 272 for text, from 16 to 288, and
  // longer text is cut with an ellipsis.
  const int textWidth = card.width() - 32 - kControlsWidth;
  QFont title = option.font;
  title.setWeight(QFont::DemiBold);
  painter->setFont(title);
  painter->setPen(Qt::black);
  const QFontMetrics titleMetrics(title);
  painter->drawText(QRect(card.left() + 16, card.top() + 8, textWidth, 22), Qt::AlignVCenter,
                    titleMetrics.elidedText(index.data(ApprovalListModel::TitleRole).toString(),
                                            Qt::ElideRight, textWidth));
  painter->setFont(option.font);
  painter->setPen(QColor(0x61, 0x61, 0x61));
  painter->drawText(
      QRect(card.left() + 16, card.top() + 32, textWidth, 20), Qt::AlignVCenter,
      option.fontMetrics.elidedText(index.data(ApprovalListModel::SubtitleRole).toString(),
                                    Qt::ElideRight, textWidth));
  painter->restore();
}

// ---- page

PendingApprovalsPage::PendingApprovalsPage(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("pendingApprovalsPage"));
  if (!AppState::instance().isOwnerAdminSession()) {
    // A code-login session decides nothing here; it sees the refusal in place of the list.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new AccessDeniedPage);
    // Leaves the list unbuilt and the change counters unconnected, which is why other methods test
    // their pointers before use.
    return;
  }
  stack_ = new QStackedWidget;
  empty_ = new QLabel(tr("Nothing awaiting approval."));
  empty_->setObjectName(QStringLiteral("approvalsEmpty"));
  empty_->setAlignment(Qt::AlignCenter);
  empty_->setStyleSheet(QStringLiteral("color: #9E9E9E; font-size: 15px;"));
  list_ = new QListView;
  list_->setObjectName(QStringLiteral("approvalsList"));
  list_->setFrameShape(QFrame::NoFrame);
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  // Headings and entries differ in height, so the view must ask for the size of each row.
  list_->setUniformItemSizes(false);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setResizeMode(QListView::Adjust);
  ListWidthFollower::follow(list_);
  list_->setSpacing(0);
  list_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
  model_ = new ApprovalListModel(this);
  list_->setModel(model_);
  list_->setItemDelegate(new ApprovalListDelegate(list_));
  stack_->addWidget(empty_);
  stack_->addWidget(list_);
  // Scrolling uncovers rows that have no buttons yet.
  connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this,
          &PendingApprovalsPage::placeControlsInView);

  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(16, 8, 16, 8);
  column->addWidget(stack_);
  // The title starts empty because rebuild() writes it with the current count. title_ must be
  // fetched before the first rebuild(), which uses it without a test.
  PageScaffold::wrap(this, QString(), body);
  title_ = PageScaffold::title(this);

  AppState& state = AppState::instance();
  // A change in any of these can add or settle an entry. Several signals in one turn of the event
  // loop still cause a single rebuild.
  for (VersionCounter* counter :
       {&state.partyListVersion, &state.itemsVersion, &state.expenseVersion,
        &state.customersVersion, &state.purchasesVersion, &state.salesVersion}) {
    connect(counter, &ChangeNotifier::changed, this, &PendingApprovalsPage::scheduleRebuild);
  }
  rebuild();
}

QString PendingApprovalsPage::title() const { return title_ ? title_->fullText() : QString(); }

// Turns a plain callback into the task form the review buttons take. The callback is copied, so it
// doesn't depend on the model's entry, and the page is held by a QPointer because it may be gone
// once the action has run.
std::function<QCoro::Task<>()> PendingApprovalsPage::wrap(std::function<void()> action) {
  QPointer<PendingApprovalsPage> page(this);
  return [action, page]() -> QCoro::Task<> {
    action();
    // The buttons that ran this belong to the list about to be rebuilt, so the rebuild waits
    // until their click has finished.
    if (page) page->scheduleRebuild();
    co_return;
  };
}

void PendingApprovalsPage::scheduleRebuild() {
  if (rebuildScheduled_) return;
  rebuildScheduled_ = true;
  // With the page as context, the timer's call is dropped if the page is destroyed first.
  QTimer::singleShot(0, this, [this] {
    // Cleared before rebuilding, so a change signalled during the rebuild schedules another one
    // instead of being lost.
    rebuildScheduled_ = false;
    rebuild();
  });
}

void PendingApprovalsPage::rebuild() {
  if (!list_) return;
  AppState& state = AppState::instance();
  const QList<PendingReviewEntry> entries = state.allPendingReviews();
  // Counts entries, not rows: groups of 3 and 2 give "(5)" here, "(3)" and "(2)" in their
  // headings, and 7 rows in the list.
  title_->setFullText(tr("Pending Approvals (%1)").arg(entries.size()));
  QList<ApprovalListRow> rows;
  const auto groups =
      groupApprovals(entries, [](const PendingReviewEntry& e) { return e.entityLabel; });
  for (const auto& group : groups) {
    rows.append({.isHeading = true,
                 .heading = QStringLiteral("%1 (%2)").arg(group.label).arg(group.entries.size())});
    for (const PendingReviewEntry& entry : group.entries) {
      rows.append({.isHeading = false, .heading = {}, .entry = entry});
    }
  }
  model_->reset(std::move(rows), state.now());
  // The cast gives both branches a common type, as a label pointer and a list pointer have none
  // that the conditional could pick.
  stack_->setCurrentWidget(entries.isEmpty() ? static_cast<QWidget*>(empty_) : list_);
  // Runs after the switch to the list, because it does nothing while the list is hidden.
  placeControlsInView();
}

void PendingApprovalsPage::placeControlsInView() {
  // A hidden list gets no buttons yet; showEvent() calls again once the page is shown.
  if (!list_ || !list_->isVisible()) return;
  const QRect view = list_->viewport()->rect();
  // Probes just inside the top left corner for the first row in view. If no row is found there,
  // the walk starts at row 0 instead.
  QModelIndex index = list_->indexAt(QPoint(8, view.top() + 1));
  if (!index.isValid() && model_->rowCount() > 0) index = model_->index(0);
  // Stepping past the last row gives an invalid index, which ends the loop.
  for (; index.isValid(); index = index.siblingAtRow(index.row() + 1)) {
    // Rows run downwards, so the first one below the visible area ends the search.
    if (list_->visualRect(index).top() > view.bottom()) break;
    // Rows that already have their buttons are skipped, so repeated calls while scrolling don't
    // replace a widget in use.
    if (index.data(ApprovalListModel::HeadingRole).toBool() || list_->indexWidget(index)) continue;
    const PendingReviewEntry& entry = model_->rows()[index.row()].entry;
    auto* holder = new QWidget;
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 12, 0);
    row->addStretch(1);
    // The undo callback is tested before wrapping: wrap() returns a non-empty function even for an
    // empty callback, so the control couldn't tell that there is nothing to revert.
    row->addWidget(new ReviewControls(
        static_cast<int>(entry.reviewStatus), wrap(entry.onConfirm), wrap(entry.onRestore),
        entry.onRevertEdit ? ReviewAction(wrap(entry.onRevertEdit)) : ReviewAction(), nullptr,
        ReviewControls::EditUndo::none));
    // The view takes ownership of the holder, lays it over the row and deletes it when the row
    // goes.
    list_->setIndexWidget(index, holder);
  }
}

void PendingApprovalsPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // A taller page can uncover more rows without any scrolling.
  placeControlsInView();
}

void PendingApprovalsPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Makes up for calls that returned early while the list was hidden, such as the one from the
  // constructor's rebuild().
  placeControlsInView();
}
