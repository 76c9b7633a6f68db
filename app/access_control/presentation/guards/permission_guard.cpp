/*
 * Reloads the permissions in a detached coroutine while a busy bar shows, then switches a stacked
 * layout between the guarded page and the refusal page. The coroutine hands its outcome to
 * finishReload, which lets refresh decide for the first time. After that, each change the
 * permission service announces runs refresh again, so an open page can be withdrawn or given back.
 */
#include "access_control/presentation/guards/permission_guard.h"

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "access_control/application/permission_service.h"
#include "access_control/presentation/pages/access_denied_page.h"
#include "core/detached.h"

namespace {
QCoro::Task<> reload(QPointer<PermissionGuard> guard, std::function<void(bool)> done) {
  bool failed = false;
  PermissionService& service = PermissionService::instance();
  if (!service.isGuestOffline()) {
    try {
      co_await service.reloadIfChanged();
    } catch (...) {
      failed = true;
    }
  }
  // The guard may be destroyed while the reload is awaited, and `done` holds it as a raw pointer,
  // so the call depends on this check.
  if (guard) done(failed);
}
}  // namespace

PermissionGuard::PermissionGuard(const QStringList& permissions, QWidget* child, QWidget* parent)
    : QWidget(parent), permissions_(permissions), child_(child) {
  stack_ = new QStackedLayout(this);
  progress_ = new QWidget;
  auto* progressLayout = new QVBoxLayout(progress_);
  auto* busy = new QProgressBar;
  busy->setRange(0, 0);
  busy->setMaximumWidth(160);
  progressLayout->addWidget(busy, 0, Qt::AlignCenter);
  denied_ = new AccessDeniedPage;
  stack_->addWidget(progress_);
  stack_->addWidget(child_);
  stack_->addWidget(denied_);
  stack_->setCurrentWidget(progress_);
  connect(&PermissionService::instance().stateNotifier(), &PermissionStateNotifier::changed, this,
          &PermissionGuard::refresh);
  detached(reload(QPointer<PermissionGuard>(this), [this](bool failed) { finishReload(failed); }));
}

void PermissionGuard::finishReload(bool failed) {
  reloadFailed_ = failed;
  reloadDone_ = true;
  refresh();
  Q_EMIT reloadDone();
}

void PermissionGuard::refresh() {
  // A change announced during the reload must not decide yet; the busy bar stays until
  // finishReload has run.
  if (!reloadDone_) return;
  PermissionService& service = PermissionService::instance();
  // The owner's exemption covers the failed reload alone: canAny must hold for the owner too.
  const bool allowed =
      (!reloadFailed_ || service.isTenantOwner()) && service.state().canAny(permissions_);
  showing_ = allowed ? Showing::child : Showing::denied;
  stack_->setCurrentWidget(allowed ? child_ : denied_);
}
