#pragma once
// The settings screen: one scrolling column of cards, each a section. It keeps no settings of
// its own: every value is read from and written through the business state. Closes with the
// text "logout" when the user confirms Log Out, without a result otherwise.

#include <qcoro/qcorotask.h>
#include <QPointer>
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class BusySpinner;
class Route;
class SettingsCard;
class AppNameCard;
class AppLockCard;
class StampCard;
class TaxCard;
class FontCard;

class SettingsPage : public QWidget {
  Q_OBJECT

 public:
  explicit SettingsPage(QWidget* parent = nullptr);
  ~SettingsPage() override;

  // Access rules, evaluated at every redraw.
  static bool mayEditSettings();
  static bool mayReset();

 private:
  // Frame
  void buildCards(QVBoxLayout* column);
  void applyAccess();
  void close(const QVariant& result = {});

  // Connect to Cloud (offline only)
  SettingsCard* buildCloudCard();
  QCoro::Task<> handleConnectToCloud();
  void setConnecting(bool connecting);

  // Sales Independence
  SettingsCard* buildSalesCard();
  void saveSwitch(QCheckBox* toggle, bool value, const std::function<void(bool)>& setter);

  // Access Control
  QWidget* buildAccessControlCard();

  // Danger Zone and About Reset
  SettingsCard* buildDangerZoneCard();
  SettingsCard* buildAboutResetCard();
  QCoro::Task<> showResetConfirmation();
  QCoro::Task<> resetAllData();

  // Log Out
  QCoro::Task<> confirmAndLogout();

  bool offline_ = false;

  AppNameCard* appName_ = nullptr;
  AppLockCard* appLock_ = nullptr;
  StampCard* stamp_ = nullptr;
  TaxCard* tax_ = nullptr;
  FontCard* font_ = nullptr;

  SettingsCard* cloudCard_ = nullptr;
  QLineEdit* cloudEmail_ = nullptr;
  QLineEdit* cloudPassword_ = nullptr;
  QLabel* cloudError_ = nullptr;
  QPushButton* connectButton_ = nullptr;
  bool connecting_ = false;

  QCheckBox* independentSales_ = nullptr;
  QCheckBox* salesAgents_ = nullptr;

  SettingsCard* dangerZone_ = nullptr;
  SettingsCard* aboutReset_ = nullptr;
  QPushButton* resetButton_ = nullptr;
  bool resetting_ = false;
};
