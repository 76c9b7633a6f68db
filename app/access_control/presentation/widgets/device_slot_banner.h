#pragma once
// The strip at the top of the home dashboard while another device holds this user's slot: it
// says why the device is read-only and offers to reclaim the slot. Nothing shows otherwise.

#include <qcoro/qcorotask.h>
#include <QWidget>

class DeviceSlotService;
class QLabel;
class QPushButton;

class DeviceSlotBanner : public QWidget {
  Q_OBJECT

 public:
  explicit DeviceSlotBanner(QWidget* parent = nullptr);

  QString message() const;
  QPushButton* reclaimButton() const { return reclaim_; }

 private:
  void refresh();
  QCoro::Task<> reclaim();

  QLabel* message_;
  QPushButton* reclaim_;
};
