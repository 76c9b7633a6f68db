#pragma once
// Issues a staff login credential: a QR login token shown as a QR code, or a one-time code shown
// as text with its countdown. Each carries one of the owner's roles, a custom role of ticked
// home-screen modules, or the retail role bound to one retail row.

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <optional>

#include "models/qr_login_token.h"
#include "models/role.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QrCodeView;
struct PermissionModuleDefinition;

class QRGeneratorPage : public QWidget {
  Q_OBJECT

 public:
  enum class CredentialMode { qr, otp };
  static inline const QString kCustomRole = QStringLiteral("__custom_role__");
  static inline const QString kRetailRole = QStringLiteral("__retail__");

  explicit QRGeneratorPage(QWidget* parent = nullptr);
  ~QRGeneratorPage() override;

  CredentialMode mode() const { return mode_; }
  bool isGenerating() const { return generating_; }
  const std::optional<QRLoginToken>& generatedToken() const { return generatedToken_; }

 private:
  // The page's parts, top to bottom; each adds itself to `column`.
  void addInstructions(QVBoxLayout* column);
  void addModeChoice(QVBoxLayout* column);
  void addEmployeeFields(QVBoxLayout* column);
  void addRoleChoice(QVBoxLayout* column);
  void addCustomAccessCard(QVBoxLayout* column);
  void addModuleRow(const PermissionModuleDefinition& module, QVBoxLayout* customColumn);
  void addRetailCard(QVBoxLayout* column);
  void addValidityChoice(QVBoxLayout* column);
  void addGenerateButton(QVBoxLayout* column);
  void connectToState();

  void loadRoles();
  void loadCachedOtp();
  void setMode(CredentialMode mode);
  void clearGeneratedToken();
  void startCountdown();
  void countdownTick();
  void generateCredential();
  void copyCode();
  void createRetailRow();
  void selectRetailRow(const QString& customerId);

  void refresh();
  void rebuildRoleChoice();
  void rebuildRetailRows();
  void rebuildValidity();
  void rebuildCredentialDisplay();
  QString roleLine() const;
  QString selectedRoleId() const;
  bool isCustomRoleSelected() const { return selectedRoleId() == kCustomRole; }
  bool isRetailRoleSelected() const { return selectedRoleId() == kRetailRole; }
  // Takes the copied code off the clipboard when it is still there.
  void forgetCopiedCode();

  CredentialMode mode_ = CredentialMode::qr;
  int qrValidityDays_ = 7;
  int otpValidityMinutes_ = 15;
  QList<Role> roles_;
  QList<Role> allRoles_;
  QStringList customModuleAccess_;
  QString selectedRetailCustomerId_;
  std::optional<QRLoginToken> generatedToken_;
  QString generatedCode_;
  std::optional<int> customModuleCount_;
  bool generating_ = false;
  QString copiedCode_;
  QTimer countdown_;

  QLabel* instructions_;
  QButtonGroup* modes_;
  QLineEdit* name_;
  QLineEdit* email_;
  QComboBox* role_;
  QWidget* customCard_;
  QLabel* customTitle_;
  QList<QCheckBox*> moduleBoxes_;
  QWidget* retailCard_;
  QVBoxLayout* retailRows_;
  QLabel* validityTitle_;
  QList<QPushButton*> validityButtons_;
  QPushButton* generate_;
  QVBoxLayout* display_;
};
