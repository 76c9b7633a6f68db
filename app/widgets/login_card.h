#pragma once
// The sign-in card over the home page while nobody is signed in: cloud sign-in by e-mail and
// password, the offline app without an account, and the staff code login.

#include <qcoro/qcorotask.h>
#include <QFrame>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QAction;
class BusySpinner;

class LoginCard : public QFrame {
  Q_OBJECT

 public:
  explicit LoginCard(QWidget* parent = nullptr);

  QString errorText() const;
  void clearError();

 Q_SIGNALS:
  // The offline app started: the home page drops the card.
  void offlineStarted();
  // The card's height for its width changed (an error line came or went): whoever places the
  // card gives it that height, so the red text shows whole.
  void heightChanged();

 private:
  // The card's parts, top to bottom; each adds itself to `layout`.
  void addEmailField(QVBoxLayout* layout);
  void addPasswordField(QVBoxLayout* layout);
  void addErrorLine(QVBoxLayout* layout);
  void addLogInButton(QVBoxLayout* layout);
  void addSignUpLink(QVBoxLayout* layout);
  void addOfflineButton(QVBoxLayout* layout);
  void addScanButton(QVBoxLayout* layout);

  QCoro::Task<> handleLogin();
  void handleUseOffline();
  void openQrScanner();
  void showNewAccountDialog();
  void setSigningIn(bool signingIn);
  void setError(const QString& text);
  void setButtonsEnabled(bool enabled);

  QLineEdit* email_;
  QLineEdit* password_;
  QAction* eye_;
  QLabel* error_;
  QPushButton* logIn_;
  BusySpinner* logInSpinner_;
  QPushButton* offline_;
  QPushButton* scan_;
  bool signingIn_ = false;
};
