#pragma once
// The business's users from the local store, with their role, state and permission version, and
// for a staff sign-in what the cloud keeps of it: when and on which device it began, and whether
// it still lives. An administrator changes a user's role, activates or deactivates them, or opens
// their permission overrides; the signed-in user's own row offers none of these.

#include <qcoro/qcorotask.h>
#include <QAbstractListModel>
#include <QStyledItemDelegate>
#include <QWidget>

#include "access_control/application/access_admin_service.h"

class QLabel;
class QListView;
class QMenu;
class QStackedWidget;

struct UserListRow {
  AppUser user;
  QString roleName;
  // Why the signed-in user may not change this user's access; empty when they may.
  QString lockedReason;
  // The cloud's record of the user's staff sign-in, once it answered.
  std::optional<StaffSignIn> signIn;
};

class UserListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role {
    NameRole = Qt::UserRole + 1,
    EmailRole,
    RoleLineRole,
    VersionLineRole,
    ActiveRole,
    // "SIGNED IN NOW", "ENDED", "INACTIVE" or empty (standingLabel).
    StandingRole,
    SignInLineRole,
  };
  using QAbstractListModel::QAbstractListModel;
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  void reset(QList<UserListRow> rows);
  // Gives each row the sign-in of its user, or none.
  void setSignIns(const QHash<QString, StaffSignIn>& byUser);
  const QList<UserListRow>& rows() const { return rows_; }

 private:
  QList<UserListRow> rows_;
};

class UserListDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  UserListDelegate(QListView* view, std::function<void(int row, QPoint at)> openMenu);
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QRect menuButtonRect(const QModelIndex& index) const;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

 private:
  QListView* view_;
  std::function<void(int, QPoint)> openMenu_;
};

class UserManagementPage : public QWidget {
  Q_OBJECT

 public:
  explicit UserManagementPage(QWidget* parent = nullptr);

  void loadData();
  // The row's menu, not yet shown; the caller owns it.
  QMenu* buildMenu(int row);
  QListView* listView() const { return list_; }
  UserListModel* model() const { return model_; }

  QCoro::Task<> assignRole(AppUser user);
  QCoro::Task<> toggleUserStatus(AppUser user);
  QCoro::Task<> manageOverrides(AppUser user);

 Q_SIGNALS:
  // The cloud answered (or failed to answer) for the sign-ins of the listed users.
  void signInsLoaded();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool ensureCanManageUsers();
  void showMenu(int row, QPoint globalAt);
  void showError(const QString& text);
  void showSuccess(const QString& text);
  void loadSignIns();
  // The user's sign-in ends once its device hears of the change: the list reads the sign-ins
  // again for a while, until that sign-in no longer lives.
  void followSignInEnd(const QString& userId);

  QStackedWidget* stack_;
  QLabel* emptyState_;
  QListView* list_;
  UserListModel* model_;
  QList<Role> allRoles_;
  QList<Role> assignableRoles_;
  QHash<QString, StaffSignIn> signIns_;
};
