#pragma once
// Every record waiting for the owner's decision, grouped by kind, with the confirm and undo
// buttons on each. The list is read from the business state on every rebuild: after each
// decision and whenever one of the counters behind the pending count moves. Owner sessions
// only: review decisions belong to the owner.

#include <QAbstractListModel>
#include <QStyledItemDelegate>
#include <QWidget>
#include <functional>

#include "state/app_state.h"
#include "state/pending_review_entry.h"

class ElidedLabel;
class QLabel;
class QListView;
class QStackedWidget;

// The flattened list: a heading row per group, then its entries.
struct ApprovalListRow {
  bool isHeading = false;
  QString heading;  // "Sale (3)"
  PendingReviewEntry entry;
};

class ApprovalListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role { TitleRole = Qt::UserRole + 1, SubtitleRole, ReviewStatusRole, HeadingRole };
  using QAbstractListModel::QAbstractListModel;
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  void reset(QList<ApprovalListRow> rows, DateTime now);
  const QList<ApprovalListRow>& rows() const { return rows_; }

 private:
  QList<ApprovalListRow> rows_;
  DateTime now_;
};

class ApprovalListDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class PendingApprovalsPage : public QWidget {
  Q_OBJECT

 public:
  explicit PendingApprovalsPage(QWidget* parent = nullptr);

  void rebuild();
  QListView* listView() const { return list_; }
  ApprovalListModel* model() const { return model_; }
  QString title() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void scheduleRebuild();
  // The decision buttons live only on the rows in view, so a long list paints as fast as a
  // plain one.
  void placeControlsInView();
  std::function<QCoro::Task<>()> wrap(std::function<void()> action);

  ElidedLabel* title_ = nullptr;
  QStackedWidget* stack_ = nullptr;
  QLabel* empty_ = nullptr;
  QListView* list_ = nullptr;
  ApprovalListModel* model_ = nullptr;
  bool rebuildScheduled_ = false;
};
