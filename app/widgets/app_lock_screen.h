#pragma once
// The lock screen: the PIN or password field, the cooldown countdown, Unlock, and "Forgot PIN?"
// leading to a recovery dialog (a recovery code offline, the cloud password for an owner).

#include <QTimer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

class AppLockScreen : public QWidget {
  Q_OBJECT

 public:
  explicit AppLockScreen(QWidget* parent = nullptr);

  // Rebuilds what the controller's state decides; the 1-s timer calls it too.
  void refresh();

 private:
  void unlock();
  void openRecovery();
  bool inputDisabled() const;
  std::optional<qint64> remainingCooldownMs() const;

  QLineEdit* field_;
  QProgressBar* progress_;
  QLabel* message_;
  QPushButton* unlockButton_;
  QPushButton* forgotButton_;
  QTimer tick_;
  std::optional<QString> screenError_;
};

// One of the two recovery dialogs, shown as a dialog route above the lock screen.
class AppLockRecoveryDialog : public QWidget {
  Q_OBJECT

 public:
  enum class Kind { recoveryCode, cloudPassword };
  explicit AppLockRecoveryDialog(Kind kind, QWidget* parent = nullptr);

 private:
  void submit();
  void setBusy(bool busy);

  Kind kind_;
  QLineEdit* field_;
  QLabel* error_;
  QPushButton* cancel_;
  QPushButton* confirm_;
};
