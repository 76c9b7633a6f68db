#pragma once
// Protects a whole page: reloads the permissions once when the page opens, then shows the page
// to a user who holds any of its permissions and the access-denied page to everyone else.
// After a failed reload only the tenant owner passes.

#include <QStringList>
#include <QWidget>

class QStackedLayout;

class PermissionGuard : public QWidget {
  Q_OBJECT

 public:
  PermissionGuard(const QStringList& permissions, QWidget* child, QWidget* parent = nullptr);

  enum class Showing { progress, child, denied };
  Showing showing() const { return showing_; }

 Q_SIGNALS:
  void reloadDone();

 private:
  void refresh();
  void finishReload(bool failed);

  QStringList permissions_;
  QStackedLayout* stack_;
  QWidget* progress_;
  QWidget* child_;
  QWidget* denied_;
  bool reloadDone_ = false;
  bool reloadFailed_ = false;
  Showing showing_ = Showing::progress;
};
