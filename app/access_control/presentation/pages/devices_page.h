#pragma once
// The business's devices from the cloud: which holds each user's slot and when each was last
// seen. An administrator can force a held slot free; the device then turns read-only until its
// user reclaims the slot. Freeing a slot does not stop a user: revoking or deactivating does.

#include <qcoro/qcorotask.h>
#include <QAbstractListModel>
#include <QHash>
#include <QStyledItemDelegate>
#include <QWidget>

#include "models/user_device_row.h"

class QLabel;
class QListView;
class QStackedWidget;
class QToolButton;

class DeviceListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role { NameRole = Qt::UserRole + 1, BadgeRole, LinesRole, PlatformRole, PrimaryRole };
  using QAbstractListModel::QAbstractListModel;
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  // `userNames`: each user id's name as the user list shows it; an id not in it shows as is.
  void reset(QList<UserDeviceRow> rows, DateTime now, QHash<QString, QString> userNames = {});
  const QList<UserDeviceRow>& rows() const { return rows_; }

 private:
  QList<UserDeviceRow> rows_;
  DateTime now_;
  QHash<QString, QString> userNames_;
};

class DeviceListDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  DeviceListDelegate(QListView* view, std::function<void(int row)> release);
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // The "Release" button of a primary row; empty for the others.
  QRect releaseRect(const QModelIndex& index) const;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

 private:
  QListView* view_;
  std::function<void(int)> release_;
};

// The icon of a platform text, matched exactly ("MacOS" gets the generic one).
QString deviceIconFor(const QString& platform);

class DevicesPage : public QWidget {
  Q_OBJECT

 public:
  explicit DevicesPage(QWidget* parent = nullptr);

  QCoro::Task<> load();
  QCoro::Task<> confirmAndRelease(UserDeviceRow row);
  QListView* listView() const { return list_; }
  DeviceListModel* model() const { return model_; }
  // What the body shows instead of the list (error, empty), or the empty text when the list shows.
  QString bodyText() const;
  bool isLoading() const { return loading_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void setLoading(bool loading);
  void showText(const QString& text);
  // Each user id of the business with the name the user list gives it.
  static QHash<QString, QString> userNames();

  QStackedWidget* stack_;
  QLabel* text_;
  QListView* list_;
  DeviceListModel* model_;
  QToolButton* refresh_;
  bool loading_ = false;
};
