#pragma once
// The receipt button's two questions: which document, and the out pass's driver and vehicle.

#include <qcoro/qcorotask.h>
#include <QLineEdit>
#include <QString>
#include <QWidget>
#include <optional>
#include <utility>

// "receipt", "outpass", or none for "Cancel". The receipt entry's subtitle names the document
// ("View standard sale receipt", "View standard purchase receipt").
QCoro::Task<std::optional<QString>> askReceiptOption(QWidget* context, QString receiptSubtitle);

class OutPassDialog : public QWidget {
  Q_OBJECT

 public:
  explicit OutPassDialog(QWidget* parent = nullptr);
  QLineEdit* driverField() const { return driver_; }
  QLineEdit* vehicleField() const { return vehicle_; }
  void generate();

 private:
  QLineEdit* driver_;
  QLineEdit* vehicle_;
  class QLabel* driverError_;
  class QLabel* vehicleError_;
};

// The trimmed driver name and vehicle number, or none when cancelled.
QCoro::Task<std::optional<std::pair<QString, QString>>> askOutPassDetails(QWidget* context);
