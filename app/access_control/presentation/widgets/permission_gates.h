#pragma once
// Parts of a screen shown only while the current permission state allows them. All follow the
// permission service's state and show nothing while it loads.

#include <QStringList>
#include <QWidget>
#include <functional>

class PermissionState;

// Holds a child and an optional fallback and shows the one the rule picks.
class PermissionGateBase : public QWidget {
  Q_OBJECT

 public:
  enum class Pick { nothing, child, fallback };
  using Rule = std::function<Pick(const PermissionState&)>;

  PermissionGateBase(Rule rule, QWidget* child, QWidget* fallback, QWidget* parent);
  Pick shown() const { return shown_; }

 private:
  void refresh();

  Rule rule_;
  QWidget* child_;
  QWidget* fallback_;
  Pick shown_ = Pick::nothing;
};

class PermissionGate : public PermissionGateBase {
  Q_OBJECT

 public:
  PermissionGate(const QString& permission, QWidget* child, QWidget* fallback = nullptr,
                 QWidget* parent = nullptr);
};

class AnyPermissionGate : public PermissionGateBase {
  Q_OBJECT

 public:
  AnyPermissionGate(const QStringList& permissions, QWidget* child, QWidget* fallback = nullptr,
                    QWidget* parent = nullptr);
};

class AllPermissionsGate : public PermissionGateBase {
  Q_OBJECT

 public:
  AllPermissionsGate(const QStringList& permissions, QWidget* child, QWidget* parent = nullptr);
};
