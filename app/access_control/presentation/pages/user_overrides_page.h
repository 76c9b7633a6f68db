#pragma once
// One user's permission overrides: every permission in seven groups, each left to the role,
// granted or denied. "SAVE" (or Ctrl+S) rewrites the user's overrides locally in one
// transaction and then in the cloud; nothing is written before it.

#include <qcoro/qcorotask.h>
#include <QHash>
#include <QWidget>

#include "access_control/application/override_save_plan.h"
#include "models/app_user.h"

class QComboBox;
class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;

class UserOverridesPage : public QWidget {
  Q_OBJECT

 public:
  explicit UserOverridesPage(AppUser user, QWidget* parent = nullptr);

  void load();
  QCoro::Task<> save();

  OverrideChoice choiceOf(const QString& permission) const { return choices_.value(permission); }
  // Every drop-down of the permission; inventory.view and stock_batches.view have two.
  QList<QComboBox*> choiceBoxes(const QString& permission) const;
  QPushButton* saveButton() const { return save_; }
  // The collapsible headers of the seven groups.
  QList<QToolButton*> groupHeaders() const { return headers_; }

 private:
  QWidget* buildGroups();
  void setChoice(const QString& permission, OverrideChoice choice);
  void showError(const QString& text);
  void setSaving(bool saving);

  AppUser user_;
  QHash<QString, OverrideChoice> choices_;
  QList<UserPermissionOverride> loaded_;
  QMultiHash<QString, QComboBox*> boxes_;
  QList<QToolButton*> headers_;
  QStackedWidget* stack_;
  QLabel* loadError_;
  QPushButton* save_;
  bool loadedOk_ = false;
  bool saving_ = false;
};
