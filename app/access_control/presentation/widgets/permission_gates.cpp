/*
 * Shows or hides parts of a screen by the current permissions. Each gate hands the base a rule;
 * the base runs it at construction and again whenever the permission state reports a change, and
 * shows the child, the fallback or neither. The gates differ only in the rule: one permission, any
 * of several, or all of them, the last without a fallback.
 */
#include "access_control/presentation/widgets/permission_gates.h"

#include <QVBoxLayout>

#include "access_control/application/permission_service.h"

PermissionGateBase::PermissionGateBase(Rule rule, QWidget* child, QWidget* fallback,
                                       QWidget* parent)
    : QWidget(parent), rule_(std::move(rule)), child_(child), fallback_(fallback) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  for (QWidget* part : {child_, fallback_}) {
    if (!part) continue;
    // The layout makes the gate the parent of both, so they are deleted with it.
    layout->addWidget(part);
    part->hide();
  }
  connect(&PermissionService::instance().stateNotifier(), &PermissionStateNotifier::changed, this,
          &PermissionGateBase::refresh);
  refresh();
}

void PermissionGateBase::refresh() {
  shown_ = rule_(PermissionService::instance().state());
  // Keeps shown() true to the screen: a refused permission without a fallback reports nothing, not
  // fallback.
  if (shown_ == Pick::fallback && !fallback_) shown_ = Pick::nothing;
  if (child_) child_->setVisible(shown_ == Pick::child);
  if (fallback_) fallback_->setVisible(shown_ == Pick::fallback);
}

namespace {
using Pick = PermissionGateBase::Pick;
}

// The rule holds its own copy of the permission, because the base calls it long after the
// constructor's argument may be gone.
PermissionGate::PermissionGate(const QString& permission, QWidget* child, QWidget* fallback,
                               QWidget* parent)
    : PermissionGateBase(
          [permission](const PermissionState& state) {
            // The fallback must not flash up before the permissions are known.
            if (state.isLoading) return Pick::nothing;
            return state.can(permission) ? Pick::child : Pick::fallback;
          },
          child, fallback, parent) {}

AnyPermissionGate::AnyPermissionGate(const QStringList& permissions, QWidget* child,
                                     QWidget* fallback, QWidget* parent)
    : PermissionGateBase(
          [permissions](const PermissionState& state) {
            if (state.isLoading) return Pick::nothing;
            return state.canAny(permissions) ? Pick::child : Pick::fallback;
          },
          child, fallback, parent) {}

AllPermissionsGate::AllPermissionsGate(const QStringList& permissions, QWidget* child,
                                       QWidget* parent)
    : PermissionGateBase(
          [permissions](const PermissionState& state) {
            if (state.isLoading || !state.canAll(permissions)) return Pick::nothing;
            return Pick::child;
          },
          child, nullptr, parent) {}
