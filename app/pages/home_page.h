#pragma once
// The hub of the program: the header with sync, approvals, settings and logout, the dashboard
// (overview, profit, quick actions, recent activity) or a retail row's dashboard, and the
// sign-in card while nobody is signed in. Every module page and the settings page open from
// here through one navigation rule.

#include <qcoro/qcorotask.h>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "models/auth_user.h"
#include "pages/page_registry.h"

class QHBoxLayout;
class ElidedLabel;
class QLabel;
class QProgressBar;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class LoginCard;
class ModalBarrier;
class QuickActionsGrid;
class RecentActivityWidget;
class RetailScopedHome;
class OverviewSection;
class ProfitCard;
class BusySpinner;
class UnsentChangesStrip;

class HomePage : public QWidget {
  Q_OBJECT

 public:
  explicit HomePage(HomeArguments arguments = {}, QWidget* parent = nullptr);
  ~HomePage() override;

  // Opens a module page or the settings page, or says why not.
  void navigateTo(const QString& key);
  // The manual sync of the header's button and F5.
  QCoro::Task<> onRefresh();
  // Asks, then logs out.
  void confirmLogout();

  bool needsLogin() const { return needsLogin_; }
  bool isSyncing() const { return syncing_; }
  const std::optional<QString>& retailCustomerId() const { return retailCustomerId_; }
  // The page factories made since the last logout, and the keys visited.
  static const QSet<QString>& visitedPages();
  static void clearPageCacheForTests();

  // The loading titles of the page keys.
  static QString loadingTitleOf(const QString& key);

 Q_SIGNALS:
  // The dashboard finished redrawing (tests wait on it).
  void rebuilt();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  using PageFactory = std::function<QWidget*()>;
  static QHash<QString, PageFactory>& cachedPages();
  static QSet<QString>& visited();
  static PageFactory factoryFor(const QString& key);
  PageFactory getPage(const QString& key);

  // The header: the recent-activity and sync buttons, the title with its pills, the approvals,
  // settings and logout buttons, and the thin line shown while a sync runs.
  QWidget* buildHeader();
  QWidget* buildHeaderLeading();
  QWidget* buildHeaderTitle();
  void addHeaderActions(QHBoxLayout* row);
  QProgressBar* buildSyncLine();
  QWidget* buildMainDashboard();
  void updateHeader();
  void fitLeadingSide();
  void updateTitle();
  void updateBody();
  void layoutOverlay();
  void setNeedsLogin(bool needsLogin);
  void setSyncing(bool syncing);
  void rebuildHome();
  void scrollToRecent();
  void onAuthEvent(std::optional<AuthUser> user);
  void forgetSignedOutBusiness();
  QCoro::Task<> onAuthenticated(AuthUser user);
  void refreshRetailBinding(const QString& userId);
  QCoro::Task<> handleLogout();
  QCoro::Task<> confirmLogoutTask();
  void showUpdateMessage();
  static bool needsLoginFor(const std::optional<AuthUser>& user);

  HomeArguments arguments_;
  bool needsLogin_ = false;
  bool syncing_ = false;
  std::optional<QString> lastUserId_;
  std::optional<QString> retailCustomerId_;
  QString selectedPeriod_ = QStringLiteral("all_time");

  // Header
  QWidget* header_ = nullptr;
  ElidedLabel* appName_ = nullptr;
  QLabel* version_ = nullptr;
  QLabel* modePill_ = nullptr;
  QToolButton* syncButton_ = nullptr;
  QWidget* leading_ = nullptr;
  QWidget* syncSlot_ = nullptr;
  BusySpinner* syncSpinner_ = nullptr;
  QToolButton* approvals_ = nullptr;
  QLabel* approvalsBadge_ = nullptr;
  QProgressBar* syncLine_ = nullptr;

  UnsentChangesStrip* unsentStrip_ = nullptr;

  // Body
  QScrollArea* scroll_ = nullptr;
  QWidget* mainDashboard_ = nullptr;
  QPointer<RetailScopedHome> retailHome_;
  QWidget* recentHeading_ = nullptr;
  RecentActivityWidget* recentActivity_ = nullptr;
  QuickActionsGrid* quickActions_ = nullptr;
  OverviewSection* overview_ = nullptr;
  ProfitCard* profitCard_ = nullptr;

  // Sign-in overlay
  ModalBarrier* barrier_ = nullptr;
  LoginCard* loginCard_ = nullptr;

  bool firstShow_ = true;
};
