#pragma once
// The "App Lock" section of the settings page: turn the local lock on, change or turn off its
// PIN or password, and choose when a return to the program asks for it. The lock controller
// checks and derives the secrets; the business state stores the settings.

#include <qcoro/qcorotask.h>

#include "models/app_lock_settings.h"
#include "widgets/settings_card.h"

#include <QPointer>

class QBoxLayout;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class DialogCard;

class AppLockCard : public SettingsCard {
 public:
  explicit AppLockCard(QWidget* parent = nullptr);
  void applyAccess();
  bool lockEnabled() const { return enabled_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct SetupDialog {
    QPointer<DialogCard> dialog;
    QPointer<AppLockCard> page;
    QPointer<QLineEdit> current, fresh, confirm;
    QPointer<QComboBox> timeout;
    QPointer<QLabel> error;
    QPointer<QPushButton> cancel, submit;
    bool requireCurrent = false;
    bool wasOn = false;
    void setBusy(bool busy) const;
  };
  struct DisableDialog {
    QPointer<DialogCard> dialog;
    QPointer<AppLockCard> page;
    QPointer<QLineEdit> current;
    QPointer<QLabel> error;
    QPointer<QPushButton> cancel, submit;
    void setBusy(bool busy) const;
  };
  static QCoro::Task<> submitSetup(SetupDialog context);
  static QCoro::Task<> submitDisable(DisableDialog context);

  void loadSettings();
  void redraw();
  void saveTimeout(AppLockTimeoutOption option);
  QCoro::Task<> showSetupDialog(bool requireCurrent);
  QCoro::Task<bool> confirmRecoveryCode(QString code);
  QCoro::Task<> showDisableDialog();
  void setBusy(bool busy);

  QLabel* chip_;
  QLabel* description_;
  QComboBox* timeout_;
  QLabel* ownerNote_;
  QWidget* buttons_;
  QBoxLayout* buttonLayout_;
  QPushButton* enable_;
  QPushButton* disable_;
  bool enabled_ = false;
  AppLockTimeoutOption option_ = AppLockTimeoutOption::immediate;
  bool busy_ = false;
  bool mayManage_ = false;
};
