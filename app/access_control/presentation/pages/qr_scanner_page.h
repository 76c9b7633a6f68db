#pragma once
// The staff device's login: the code or login token an administrator issued is typed or pasted
// here. A successful login leaves a fresh home page as the only route.

#include <qcoro/qcorotask.h>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "access_control/application/ended_access.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

class QRScannerPage : public QWidget {
  Q_OBJECT

 public:
  explicit QRScannerPage(QWidget* parent = nullptr);

  bool isProcessing() const { return processing_; }
  // The red banner's text; empty while none is shown.
  QString errorMessage() const;
  // Why the owner ended the last staff session on this device and what it left unsent; empty
  // when no session ended that way.
  QString accessEndedMessage() const;

 private:
  QWidget* buildAccessEndedBanner();
  void refreshAccessEnded();
  // The list of what an ended sign-in left unsent. It holds its own copy of whose sign-in that
  // was: a new sign-in clears the notice meanwhile.
  static QCoro::Task<> showUnsentLeftBy(QPointer<QRScannerPage> self, EndedAccess ended);
  void submitManualCode();
  void setProcessing(bool processing);
  void showError(const QString& message);

  QLabel* accessEnded_ = nullptr;
  QPushButton* viewUnsent_ = nullptr;
  QLabel* error_;
  QLineEdit* code_;
  QPushButton* login_;
  QStackedWidget* stack_;
  bool processing_ = false;
};
