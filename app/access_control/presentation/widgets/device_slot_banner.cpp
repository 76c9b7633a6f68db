/*
 * Shows a strip while the device slot state is read-only and lets the user claim the slot back.
 * refresh() runs once at construction and then on each change the slot service's notifier reports,
 * taking visibility and text from the current state. reclaim() asks the service and only reports
 * the outcome in a snack bar; the strip itself goes away through refresh().
 */
#include "access_control/presentation/widgets/device_slot_banner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include "access_control/application/device_slot_service.h"
#include "core/detached.h"
#include "core/rtl_text.h"
#include "widgets/app_icons.h"
#include "widgets/snack_bar_helper.h"

namespace {
const QColor kErrorContainer(0xFF, 0xDA, 0xD6);
const QColor kOnErrorContainer(0x41, 0x00, 0x02);

QString messageFor(const DeviceSlotState& state) {
  // Only this kind names the other device in its text; any other read-only state gets the general
  // sentence below.
  if (state.kind == DeviceSlotState::Kind::DeviceSlotTaken) {
    return QStringLiteral("This account is active on \"") + isolatedName(state.currentDeviceName) +
           QStringLiteral("\". Release it there to use this device, or sign out.");
  }
  return QStringLiteral(
      "Another device took over this account. Pending changes will sync once you reclaim.");
}
}  // namespace

DeviceSlotBanner::DeviceSlotBanner(QWidget* parent)
    : QWidget(parent), message_(new QLabel), reclaim_(new QPushButton(tr("Reclaim"))) {
  setObjectName(QStringLiteral("deviceSlotBanner"));
  // A plain QWidget subclass does not paint a style sheet background without this attribute.
  setAttribute(Qt::WA_StyledBackground);
  // The id selector keeps the background off the child widgets; name() yields #ffdad6 here.
  setStyleSheet(
      QStringLiteral("#deviceSlotBanner { background: %1; }").arg(kErrorContainer.name()));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 8, 8, 8);
  auto* lock = new QLabel;
  lock->setPixmap(AppIcons::lock(kOnErrorContainer, 20));
  message_->setObjectName(QStringLiteral("deviceSlotMessage"));
  message_->setWordWrap(true);
  message_->setStyleSheet(
      QStringLiteral("color: %1; font-size: 12px;").arg(kOnErrorContainer.name()));
  reclaim_->setObjectName(QStringLiteral("reclaimButton"));
  reclaim_->setFlat(true);
  reclaim_->setCursor(Qt::PointingHandCursor);
  row->addWidget(lock);
  row->addWidget(message_, 1);
  row->addWidget(reclaim_);
  connect(reclaim_, &QPushButton::clicked, this, [this] { detached(reclaim()); });
  connect(&DeviceSlotService::instance().state(), &DeviceSlotStateNotifier::changed, this,
          &DeviceSlotBanner::refresh);
  refresh();
}

QString DeviceSlotBanner::message() const { return message_->text(); }

void DeviceSlotBanner::refresh() {
  const DeviceSlotState& state = DeviceSlotService::instance().currentState();
  setVisible(state.isReadOnly());
  // A hidden strip keeps its last text, so message() is current only while the strip shows.
  if (state.isReadOnly()) message_->setText(messageFor(state));
}

QCoro::Task<> DeviceSlotBanner::reclaim() {
  QPointer<DeviceSlotBanner> self(this);
  // Read before the wait, because the claim can change the current state.
  const bool wasTaken =
      DeviceSlotService::instance().currentState().kind == DeviceSlotState::Kind::DeviceSlotTaken;
  const DeviceSlotClaimResult result = co_await DeviceSlotService::instance().reclaim();
  if (!self) co_return;
  QString text;
  // A failed connection is told apart first, whatever state the result carries.
  if (result.networkFailure) {
    text = tr("No internet — try again when online");
  } else if (result.state.kind == DeviceSlotState::Kind::DeviceSlotActive) {
    text = tr("Slot reclaimed — full access");
  } else {
    text = wasTaken ? tr("Other device still holds the slot") : tr("Slot still unavailable");
  }
  SnackBarHelper::show(this, SnackBar{.text = text});
}
