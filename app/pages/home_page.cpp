/*
 * Builds the home screen: a header, banners, a scroll area with the dashboard or a retail
 * customer's home, and a sign-in card laid over it all. Sign-in state decides what is visible
 * through setNeedsLogin(), and rebuildHome() is the common way to bring the shown parts up to date
 * after a sync, a closed page or a change of user. Auth events lead to onAuthenticated(), which
 * binds the user and reads whether a retail customer is attached; updateBody() then swaps the
 * content. Work that waits runs in coroutines, which check that the page still exists before
 * touching it again.
 */
#include "pages/home_page.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "access_control/application/access_control_hooks.h"
#include "access_control/application/auth_service.h"
#include "access_control/application/permission_modules.h"
#include "access_control/application/permission_service.h"
#include "access_control/presentation/widgets/device_slot_banner.h"
#include "access_control/presentation/widgets/permission_gates.h"
#include "access_control/presentation/widgets/unsent_changes_strip.h"
#include "core/detached.h"
#include "core/env.h"
#include "pages/settings_page.h"
#include "ports/screen_font_download.h"
#include "ports/screen_ports.h"
#include "state/app_state.h"
#include "state/font_fallbacks.h"
#include "viewmodels/error_sentences.h"
#include "viewmodels/home_layout_rules.h"
#include "widgets/app_icons.h"
#include "widgets/breakpoints.h"
#include "widgets/busy_spinner.h"
#include "widgets/elided_label.h"
#include "widgets/first_load_wrapper.h"
#include "widgets/font_download_progress_bar.h"
#include "widgets/login_card.h"
#include "widgets/logout_dialog.h"
#include "widgets/modal_barrier.h"
#include "widgets/motion.h"
#include "widgets/navigator.h"
#include "widgets/overview_section.h"
#include "widgets/quick_actions_grid.h"
#include "widgets/recent_activity_widget.h"
#include "widgets/retail_scoped_home.h"
#include "widgets/snack_bar_helper.h"
#include "widgets/welcome_banner.h"

namespace {

// The leading side of the header (recent activity and the sync slot) on wide windows.
constexpr int kLeadingWidth = 104;

const QColor kGreen(0x43, 0xA0, 0x47);
const QColor kRed(0xD3, 0x2F, 0x2F);

// The button has no parent yet; the layout it is added to gives it one.
QToolButton* headerButton(const QString& icon, const QString& tooltip) {
  auto* button = new QToolButton;
  button->setIcon(AppIcons::themed(icon));
  button->setIconSize(QSize(22, 22));
  button->setToolTip(tooltip);
  button->setAutoRaise(true);
  button->setFixedSize(40, 40);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

QLabel* sectionHeading(const QString& text) {
  auto* label = new QLabel(text);
  QFont font = label->font();
  font.setPixelSize(18);
  font.setWeight(QFont::DemiBold);
  label->setFont(font);
  return label;
}

QString pillStyle(const QString& background, const QString& color) {
  return QStringLiteral(
             "background: %1; color: %2; border-radius: 9px; padding: 1px 8px;"
             " font-size: 11px; font-weight: 600;")
      .arg(background, color);
}

}  // namespace

// Shared by every HomePage and alive until the program ends. It holds factories, not pages, so
// each visit builds a new widget. A logout empties it.
QHash<QString, HomePage::PageFactory>& HomePage::cachedPages() {
  static QHash<QString, PageFactory> pages;
  return pages;
}

// The pages opened since the last logout. navigateTo() uses it to give a first visit its loading
// title and fade.
QSet<QString>& HomePage::visited() {
  static QSet<QString> keys;
  return keys;
}

const QSet<QString>& HomePage::visitedPages() { return visited(); }

void HomePage::clearPageCacheForTests() {
  cachedPages().clear();
  visited().clear();
}

// A key that is not listed gives an empty title.
QString HomePage::loadingTitleOf(const QString& key) {
  static const QHash<QString, QString> titles = {
      {QStringLiteral("purchase"), QStringLiteral("Purchase")},
      {QStringLiteral("sale"), QStringLiteral("Sale")},
      {QStringLiteral("items"), QStringLiteral("Items")},
      {QStringLiteral("expense"), QStringLiteral("Expenses")},
      {QStringLiteral("settings"), QStringLiteral("Settings")},
      {QStringLiteral("employee"), QStringLiteral("Employees")},
      {QStringLiteral("ledger"), QStringLiteral("Ledger")},
  };
  return titles.value(key);
}

// The key is captured by value because the returned function is kept in cachedPages() and called
// long after this one has returned.
HomePage::PageFactory HomePage::factoryFor(const QString& key) {
  if (key == QLatin1String("settings")) return [] { return new SettingsPage; };
  return [key] { return PageRegistry::instance().create(key); };
}

HomePage::PageFactory HomePage::getPage(const QString& key) {
  QHash<QString, PageFactory>& pages = cachedPages();
  if (!pages.contains(key)) pages.insert(key, factoryFor(key));
  return pages.value(key);
}

// Signed in gives false; signed out gives false in offline mode and true otherwise. Offline work
// therefore needs no account.
bool HomePage::needsLoginFor(const std::optional<AuthUser>& user) {
  if (user) return false;
  return !AppState::instance().isOfflineMode();
}

HomePage::HomePage(HomeArguments arguments, QWidget* parent)
    : QWidget(parent), arguments_(std::move(arguments)) {
  setObjectName(QStringLiteral("homePage"));
  setAutoFillBackground(true);
  AuthService& auth = AuthService::instance();
  needsLogin_ = needsLoginFor(auth.currentUser());

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(buildHeader());
  layout->addWidget(new DeviceSlotBanner);
  unsentStrip_ = new UnsentChangesStrip;
  layout->addWidget(unsentStrip_);
  layout->addWidget(new FontDownloadProgressBar(ScreenPorts::fontDownload()));
  scroll_ = new QScrollArea;
  scroll_->setObjectName(QStringLiteral("homeScroll"));
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  layout->addWidget(scroll_, 1);
  // Hidden while signed out; the header keeps its height all the same.
  QSizePolicy scrollPolicy = scroll_->sizePolicy();
  scrollPolicy.setRetainSizeWhenHidden(true);
  scroll_->setSizePolicy(scrollPolicy);
  mainDashboard_ = buildMainDashboard();
  scroll_->setWidget(mainDashboard_);

  // The barrier and the card are children of the page but in no layout, so that they can cover it.
  // layoutOverlay() has to place them whenever the page or the card changes size.
  barrier_ = new ModalBarrier(this);
  barrier_->setObjectName(QStringLiteral("signInBarrier"));
  loginCard_ = new LoginCard(this);
  connect(loginCard_, &LoginCard::heightChanged, this, [this] {
    if (needsLogin_) layoutOverlay();
  });
  connect(loginCard_, &LoginCard::offlineStarted, this, [this] {
    setNeedsLogin(false);
    rebuildHome();
  });

  connect(&auth, &AuthService::authStateChanges, this, &HomePage::onAuthEvent);
  AppState& state = AppState::instance();
  connect(&state.appNameNotifier, &ChangeNotifier::changed, this, &HomePage::updateTitle);
  connect(&EnvService::instance().env(), &AppEnvNotifier::changed, this, &HomePage::updateTitle);
  connect(&PermissionService::instance().stateNotifier(), &PermissionStateNotifier::changed, this,
          &HomePage::updateHeader);

  // F5 runs the same task as the sync button. Pressing it during a sync does nothing, as
  // onRefresh() returns while syncing_ is set.
  auto* refresh = new QShortcut(QKeySequence(Qt::Key_F5), this);
  refresh->setContext(Qt::WindowShortcut);
  connect(refresh, &QShortcut::activated, this, [this] { detached(onRefresh()); });

  updateHeader();
  setNeedsLogin(needsLogin_);
  // A user who was signed in before this page was built is bound here and does not wait for an
  // auth event. If an event for the same user follows, onAuthenticated() sees the known uid and
  // stops.
  if (const std::optional<AuthUser>& user = auth.currentUser()) detached(onAuthenticated(*user));

  // The chosen Nastaliq face is fetched in the background once; the banner shows its progress.
  const QString urdu = FontFallbacks::normalizeUrduFont(state.fontSettingsNotifier.value().urdu);
  ScreenFontDownload& fonts = ScreenPorts::fontDownload();
  // Only this face is fetched, and only if it is not loaded yet. The download runs detached, so
  // the page does not wait for it.
  if (urdu == QLatin1String("jameel") && !fonts.loaded()) {
    startDetached(fonts.ensureDownloaded(), QStringLiteral("Urdu font download"));
  }
}

HomePage::~HomePage() = default;

// Only builds the parts and keeps pointers to them. Texts, counts and visibility come from
// updateHeader(), which must not run before this has.
QWidget* HomePage::buildHeader() {
  header_ = new QWidget;
  header_->setObjectName(QStringLiteral("homeHeader"));
  header_->setAttribute(Qt::WA_StyledBackground);
  header_->setStyleSheet(QStringLiteral("#homeHeader { background: white; }"));
  auto* column = new QVBoxLayout(header_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* row = new QHBoxLayout;
  row->setContentsMargins(4, 4, 8, 4);
  row->setSpacing(2);
  row->addWidget(buildHeaderLeading());
  row->addWidget(buildHeaderTitle(), 1);
  addHeaderActions(row);
  column->addLayout(row);
  column->addWidget(buildSyncLine());
  return header_;
}

QWidget* HomePage::buildHeaderLeading() {
  auto* leading = new QWidget;
  leading_ = leading;
  leading->setFixedWidth(kLeadingWidth);
  auto* leadingRow = new QHBoxLayout(leading);
  leadingRow->setContentsMargins(0, 0, 0, 0);
  leadingRow->setSpacing(0);
  auto* recent = headerButton(QStringLiteral("document-open-recent-symbolic"),
                              QStringLiteral("Recent Activity"));
  recent->setObjectName(QStringLiteral("recentActivityButton"));
  connect(recent, &QToolButton::clicked, this, &HomePage::scrollToRecent);
  leadingRow->addWidget(recent);
  syncSlot_ = new QWidget;
  // The slot keeps its size while the button and the spinner take turns in it, so the header does
  // not shift when a sync starts or ends.
  syncSlot_->setFixedSize(48, 48);
  auto* slotLayout = new QHBoxLayout(syncSlot_);
  slotLayout->setContentsMargins(0, 0, 0, 0);
  syncButton_ = headerButton(QStringLiteral("view-refresh-symbolic"), QStringLiteral("Sync"));
  syncButton_->setObjectName(QStringLiteral("syncButton"));
  connect(syncButton_, &QToolButton::clicked, this, [this] { detached(onRefresh()); });
  syncSpinner_ = new BusySpinner(18);
  slotLayout->addWidget(syncButton_, 0, Qt::AlignCenter);
  slotLayout->addWidget(syncSpinner_, 0, Qt::AlignCenter);
  leadingRow->addWidget(syncSlot_);
  leadingRow->addStretch(1);
  return leading;
}

QWidget* HomePage::buildHeaderTitle() {
  auto* title = new QWidget;
  auto* titleRow = new QHBoxLayout(title);
  titleRow->setContentsMargins(0, 0, 0, 0);
  titleRow->setSpacing(6);
  // A long business name is cut with "…" on its one line rather than widening the header.
  appName_ = new ElidedLabel;
  appName_->setObjectName(QStringLiteral("homeAppName"));
  QFont nameFont = appName_->font();
  nameFont.setPixelSize(20);
  nameFont.setWeight(QFont::DemiBold);
  appName_->setFont(nameFont);
  // Asks for the width of its text; a long name gives way to the pills and is cut at its end.
  appName_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  version_ = new QLabel;
  version_->setObjectName(QStringLiteral("homeVersion"));
  version_->setFixedHeight(20);
  version_->setStyleSheet(pillStyle(QStringLiteral("#E3F0FF"), QStringLiteral("#1E90FF")));
  modePill_ = new QLabel;
  modePill_->setObjectName(QStringLiteral("homeModePill"));
  modePill_->setFixedHeight(20);
  // This stretch and its twin at the end share the free room, which centres the name and its
  // pills.
  titleRow->addStretch(1);
  titleRow->addWidget(appName_, 0);
  titleRow->setAlignment(Qt::AlignVCenter);
  titleRow->addWidget(version_);
  titleRow->addWidget(modePill_);
  titleRow->addStretch(1);
  return title;
}

void HomePage::addHeaderActions(QHBoxLayout* row) {
  approvals_ =
      headerButton(QStringLiteral("mail-unread-symbolic"), QStringLiteral("Pending approvals"));
  approvals_->setObjectName(QStringLiteral("approvalsButton"));
  connect(approvals_, &QToolButton::clicked, this, [this] {
    if (Navigator* navigator = Navigator::of(this)) {
      Route* route =
          navigator->push(PageRegistry::instance().create(QStringLiteral("pending_approvals")),
                          QStringLiteral("pending_approvals"));
      QPointer<HomePage> self(this);
      // The pending count may have changed while the approvals page was open, and it is read only
      // when the header is updated.
      connect(route, &Route::finished, this, [self] {
        if (self) self->rebuildHome();
      });
    }
  });
  // A child of the button placed by hand, not by a layout: it sits over the upper right part of
  // the 40 px button, and updateHeader() has to size it itself.
  approvalsBadge_ = new QLabel(approvals_);
  approvalsBadge_->setObjectName(QStringLiteral("approvalsBadge"));
  approvalsBadge_->setAlignment(Qt::AlignCenter);
  approvalsBadge_->setStyleSheet(QStringLiteral(
      "background: #D32F2F; color: white; border-radius: 8px; font-size: 10px; padding: 0 4px;"));
  approvalsBadge_->move(24, 4);
  approvalsBadge_->hide();
  row->addWidget(approvals_);
  auto* settings =
      headerButton(QStringLiteral("preferences-system-symbolic"), QStringLiteral("Settings"));
  settings->setObjectName(QStringLiteral("settingsButton"));
  connect(settings, &QToolButton::clicked, this,
          [this] { navigateTo(QStringLiteral("settings")); });
  row->addWidget(settings);
  auto* logout = headerButton(QStringLiteral("system-log-out-symbolic"), QStringLiteral("Logout"));
  logout->setObjectName(QStringLiteral("logoutButton"));
  connect(logout, &QToolButton::clicked, this, &HomePage::confirmLogout);
  row->addWidget(logout);
}

QProgressBar* HomePage::buildSyncLine() {
  syncLine_ = new QProgressBar;
  syncLine_->setObjectName(QStringLiteral("syncLine"));
  // A range from 0 to 0 makes the bar show movement without a percentage, as the length of a sync
  // is not known.
  syncLine_->setRange(0, 0);
  syncLine_->setTextVisible(false);
  syncLine_->setFixedHeight(3);
  syncLine_->setStyleSheet(QStringLiteral(
      "QProgressBar { border: none; background: #E3F0FF; } QProgressBar::chunk { background: "
      "#1E90FF; }"));
  syncLine_->hide();
  return syncLine_;
}

// Runs in the constructor and again when updateBody() comes back from a retail home. Each run
// points the members for the sections at new widgets, so do not keep those pointers across a
// rebuild. The chosen period lives in the page and carries over.
QWidget* HomePage::buildMainDashboard() {
  auto* dashboard = new QWidget;
  dashboard->setObjectName(QStringLiteral("mainDashboard"));
  auto* layout = new QVBoxLayout(dashboard);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // The banner gets the date once, when the dashboard is built, while the activity list below gets
  // a function it can ask again.
  layout->addWidget(new WelcomeBanner(AppState::instance().now().date()));
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(0);
  // The cards answer the business counters on their own; a guard keeps them from reaching a
  // page that is gone.
  QPointer<HomePage> self(this);
  overview_ = new OverviewSection([self](const QString& key) {
    if (self) self->navigateTo(key);
  });
  overview_->setPeriod(selectedPeriod_);
  column->addWidget(overview_);
  // The card is given a function, not a value, so it sees the period chosen last. If the page is
  // already gone, it gets the period that was chosen when the dashboard was built.
  profitCard_ = new ProfitCard(
      [self, period = selectedPeriod_] { return self ? self->selectedPeriod_ : period; });
  connect(overview_, &OverviewSection::periodChanged, this, [this](const QString& key) {
    // Stored before the rebuild, because the profit card reads the period from the page while it
    // is rebuilt.
    selectedPeriod_ = key;
    rebuildHome();
  });
  auto* profit =
      new AllPermissionsGate({QStringLiteral("purchase.access"), QStringLiteral("sales.access"),
                              QStringLiteral("expense.access")},
                             profitCard_);
  profit->setObjectName(QStringLiteral("profitGate"));
  column->addWidget(profit);
  column->addSpacing(20);
  column->addWidget(sectionHeading(QStringLiteral("Quick Actions")));
  column->addSpacing(12);
  quickActions_ = new QuickActionsGrid([self](const QString& key) {
    if (self) self->navigateTo(key);
  });
  column->addWidget(quickActions_);
  column->addSpacing(24);
  recentHeading_ = sectionHeading(QStringLiteral("Recent Activity"));
  recentHeading_->setObjectName(QStringLiteral("recentActivityHeading"));
  column->addWidget(recentHeading_);
  column->addSpacing(12);
  recentActivity_ = new RecentActivityWidget([] { return AppState::instance().now().date(); });
  column->addWidget(recentActivity_);
  column->addSpacing(24);
  auto* credit = new QLabel(QStringLiteral("Quorvane — books for small traders and makers"));
  credit->setObjectName(QStringLiteral("creditLine"));
  credit->setAlignment(Qt::AlignCenter);
  credit->setStyleSheet(QStringLiteral("color: #9E9E9E; font-size: 12px;"));
  column->addWidget(credit);
  column->addStretch(1);
  layout->addWidget(body);
  layout->addStretch(1);
  return dashboard;
}

void HomePage::updateTitle() {
  AppState& state = AppState::instance();
  const QString name = state.appNameNotifier.value();
  // At any width the name is the business's own; where it does not fit it ends in "…".
  appName_->setFullText(name);
  appName_->setToolTip(name);
  version_->setText(QStringLiteral("v") + state.appVersion);
  // Offline is tested first, so an offline session in the test environment shows "Offline" and not
  // "TEST".
  if (state.isOfflineMode()) {
    modePill_->setText(QStringLiteral("Offline"));
    modePill_->setStyleSheet(pillStyle(QStringLiteral("#EEEEEE"), QStringLiteral("#616161")));
    modePill_->show();
  } else if (EnvService::instance().env().value() == AppEnv::test) {
    modePill_->setText(QStringLiteral("TEST"));
    modePill_->setStyleSheet(pillStyle(QStringLiteral("#FBE9E7"), QStringLiteral("#E64A19")));
    modePill_->show();
  } else {
    modePill_->hide();
  }
}

void HomePage::fitLeadingSide() {
  // Wide windows keep the leading side as wide as the trailing buttons so the title is centred.
  // Below 600 px the title needs the room more: the side keeps only what it shows.
  const bool narrow = Breakpoints::windowWidth(this) < 600;
  // The slot counts as used during a sync or when online. Offline and idle it holds neither button
  // nor spinner, so a narrow window can give its room to the title.
  const bool slotInUse = syncing_ || !AppState::instance().isOfflineMode();
  syncSlot_->setVisible(!narrow || slotInUse);
  // Must follow the line above, since a hidden slot does not count in the size hint. In a narrow
  // window the side is 40 px for the recent button alone, or 88 px with the 48 px slot; a wide
  // window has the fixed 104 px.
  leading_->setFixedWidth(narrow ? leading_->layout()->sizeHint().width() : kLeadingWidth);
}

// Reads the whole state afresh on each call, so it can be called at any time and as often as
// needed. The button and the spinner never show together, and offline the button is hidden.
void HomePage::updateHeader() {
  updateTitle();
  AppState& state = AppState::instance();
  const bool offline = state.isOfflineMode();
  syncSpinner_->setVisible(syncing_);
  syncButton_->setVisible(!syncing_ && !offline);
  fitLeadingSide();
  syncLine_->setVisible(syncing_);
  const bool owner = state.isOwnerAdminSession();
  approvals_->setVisible(owner);
  // The count is read when the header is drawn.
  const int pending = owner ? state.pendingReviewCount() : 0;
  approvalsBadge_->setText(QString::number(pending));
  // The badge is in no layout, so it has to grow by itself when its text goes from "9" to "12".
  approvalsBadge_->adjustSize();
  approvalsBadge_->setVisible(pending >= 1);
}

// The one place that switches between the signed-in and the signed-out look. The flag, the
// barrier, the card and the scroll area change together here, and navigateTo() relies on the flag
// to refuse opening pages.
void HomePage::setNeedsLogin(bool needsLogin) {
  needsLogin_ = needsLogin;
  barrier_->setVisible(needsLogin);
  loginCard_->setVisible(needsLogin);
  // Signed out there is no business to show, and the card would hide part of its texts: only
  // the header stays under the barrier.
  scroll_->setVisible(!needsLogin);
  if (needsLogin) {
    // The order of the two raises puts the card above the barrier; the other way round the barrier
    // would cover the card.
    barrier_->raise();
    loginCard_->raise();
    layoutOverlay();
  }
}

void HomePage::setSyncing(bool syncing) {
  syncing_ = syncing;
  updateHeader();
}

void HomePage::layoutOverlay() {
  barrier_->setGeometry(rect());
  // Leaves 16 px on each side. Where the page counts as wide, 1000 px leave 968, so the card is
  // 420 wide and starts at 290. Where it does not, 400 px give a card of 368 starting at 16.
  const int available = width() - 32;
  const int cardWidth = HomeLayout::isWide(width()) ? std::min(420, available) : available;
  const int x = HomeLayout::isWide(width()) ? (width() - cardWidth) / 2 : 16;
  // The 84 px are the 68 above the card and 16 below it: a page 600 px high caps the card at 516.
  // A very low page gives 0, not a negative height.
  const int height = std::min(loginCard_->sizeHint().height(), std::max(0, this->height() - 84));
  // The height the card needs at this width wins over the cap, so wrapped text is not cut even if
  // the card then runs past the lower edge.
  loginCard_->setGeometry(x, 68, cardWidth,
                          std::max(height, loginCard_->heightForWidth(cardWidth)));
}

void HomePage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The barrier and the card are in no layout, so without this call they would keep the old size
  // of the page.
  layoutOverlay();
  updateTitle();
  fitLeadingSide();
}

void HomePage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  updateTitle();
  layoutOverlay();
  // Coming back from another page shows this one again, and the update message must not repeat.
  // The timer of 0 ms puts the message off until the event loop runs again, after this show event
  // has been handled.
  if (firstShow_) {
    firstShow_ = false;
    QPointer<HomePage> self(this);
    QTimer::singleShot(0, this, [self] {
      if (self) self->showUpdateMessage();
    });
  }
}

void HomePage::showUpdateMessage() {
  // Without a version there was no update to report, and nothing is shown.
  if (!arguments_.updatedTo) return;
  if (arguments_.updateReportedError) {
    SnackBarHelper::show(
        this,
        SnackBar{
            .text =
                QStringLiteral("The update to v%1 reported an error.").arg(*arguments_.updatedTo),
            .background = kRed});
    return;
  }
  SnackBarHelper::show(this, SnackBar{.text = QStringLiteral("App updated successfully to v") +
                                              *arguments_.updatedTo,
                                      .background = kGreen});
}

// Makes the scroll area match retailCustomerId_, and does nothing if it already does. An existing
// retail home is kept even if the id has changed, so a switch between two customers has to pass
// through an empty id first, as onAuthenticated() does.
void HomePage::updateBody() {
  if (retailCustomerId_) {
    if (!retailHome_) {
      retailHome_ = new RetailScopedHome(*retailCustomerId_);
      // The dashboard stays this page's child while hidden: taken out of the scroll area it
      // would have no parent, outlive the page and keep answering the business counters.
      scroll_->takeWidget();
      mainDashboard_->setParent(this);
      mainDashboard_->hide();
      // setWidget() destroys the widget the area still holds, which is why the dashboard had to be
      // taken out first.
      scroll_->setWidget(retailHome_);
    }
    return;
  }
  if (retailHome_) {
    // Taking the widget out makes the page responsible for it, hence the explicit deleteLater().
    // Clearing the pointer tells rebuildHome() and scrollToRecent() to use the dashboard again.
    scroll_->takeWidget();
    retailHome_->deleteLater();
    retailHome_ = nullptr;
    // A fresh main dashboard: its "See More" count starts again.
    mainDashboard_->deleteLater();
    mainDashboard_ = buildMainDashboard();
    scroll_->setWidget(mainDashboard_);
  }
}

void HomePage::rebuildHome() {
  updateHeader();
  unsentStrip_->refresh();
  // Comes before the sections are rebuilt, because it may replace the dashboard and with it the
  // pointers used below.
  updateBody();
  // While a retail home is shown, the hidden dashboard is not rebuilt. It is made anew when the
  // retail home goes.
  if (!retailHome_) {
    if (recentActivity_) recentActivity_->rebuild();
    if (overview_) overview_->rebuild();
    if (profitCard_) profitCard_->rebuild();
  }
  if (retailHome_) retailHome_->rebuild();
  Q_EMIT rebuilt();
}

void HomePage::scrollToRecent() {
  QWidget* heading = retailHome_ ? retailHome_->recentHeading() : recentHeading_;
  if (!heading) return;
  QScrollBar* bar = scroll_->verticalScrollBar();
  // The position of the heading within the content equals the scroll value that brings it to the
  // top. Near the end the bar cannot go that far: a heading at 1400 with a maximum of 900 scrolls
  // to 900.
  const int target = std::min(bar->maximum(), heading->mapTo(scroll_->widget(), QPoint()).y());
  // No start value is set, so the animation begins wherever the bar stands. It belongs to the bar
  // and deletes itself when it stops.
  auto* animation = new QPropertyAnimation(bar, "value", bar);
  animation->setDuration(Motion::ms(std::chrono::milliseconds(400)));
  animation->setEasingCurve(QEasingCurve::OutCubic);
  animation->setEndValue(target);
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Opens the page for a key on the navigator. It refuses while sign-in is needed, then if the
// user's modules do not include the page; both tests come before anything is recorded or built.
void HomePage::navigateTo(const QString& key) {
  if (needsLogin_) {
    SnackBarHelper::show(
        this,
        SnackBar{.text = QStringLiteral("Choose Offline App or Cloud Sync Login to continue.")});
    return;
  }
  const PermissionState& permissions = PermissionService::instance().state();
  if (!PermissionModules::canAccessHomePage(key, permissions.moduleAccesses)) {
    SnackBarHelper::show(
        this, SnackBar{.text = QStringLiteral("You do not have access to this screen.")});
    return;
  }
  // Not waited for: the page opens at once, and the settings arrive when they arrive.
  startDetached(AppState::instance().refreshSettingsFromCloudIfStale(),
                QStringLiteral("settings refresh"));
  // Has to be read before the insert on the next line, or no visit would ever count as the first.
  const bool firstVisit = !visited().contains(key);
  visited().insert(key);
  Navigator* navigator = Navigator::of(this);
  if (!navigator) return;
  // getPage() returns the factory; the second pair of brackets calls it and builds the page.
  QWidget* page = getPage(key)();
  QWidget* shown = firstVisit ? new FirstLoadWrapper(loadingTitleOf(key), page) : page;
  Route* route = navigator->push(shown, key);
  if (firstVisit) {
    // A first visit fades in; later ones show at once.
    auto* fade = new QGraphicsOpacityEffect(route);
    route->setGraphicsEffect(fade);
    auto* animation = new QPropertyAnimation(fade, "opacity", route);
    animation->setDuration(Motion::ms(std::chrono::milliseconds(200)));
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    QPointer<Route> routeGuard(route);
    connect(animation, &QPropertyAnimation::finished, route, [routeGuard] {
      // The effect is removed after the fade, since the page would otherwise go on being drawn
      // through it for as long as it is open.
      if (routeGuard) routeGuard->setGraphicsEffect(nullptr);
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
  }
  QPointer<HomePage> self(this);
  connect(route, &Route::finished, this, [self](const QVariant& result) {
    if (!self) return;
    // A page can ask for a logout by finishing with this word. Any other result just rebuilds the
    // home page, as the data may have changed in the meantime.
    if (result.toString() == QLatin1String("logout")) {
      detached(self->handleLogout());
    } else {
      self->rebuildHome();
    }
  });
}

// Syncs the owner's data and reports the outcome. It does nothing offline, without an owner or
// while a sync is running. syncing_ is set before the first wait, so a second press during the
// sync ends at the test above.
QCoro::Task<> HomePage::onRefresh() {
  if (AppState::instance().isOfflineMode()) co_return;
  const std::optional<QString> owner = AuthService::instance().syncOwnerUid();
  if (!owner || syncing_) co_return;
  setSyncing(true);
  QPointer<HomePage> self(this);
  const bool ok = co_await AccessControlHooks::instance().syncOwnerNow(*owner);
  // The page may have been closed during the sync. From here on members are used, so the coroutine
  // has to stop if it is gone.
  if (!self) co_return;
  setSyncing(false);
  SnackBarHelper::show(this, SnackBar{.text = ok ? QStringLiteral("Synced successfully")
                                                 : QStringLiteral("Sync failed, will retry"),
                                      .background = ok ? kGreen : kRed,
                                      .duration = std::chrono::seconds(2)});
  rebuildHome();
}

void HomePage::confirmLogout() { detached(confirmLogoutTask()); }

QCoro::Task<> HomePage::confirmLogoutTask() {
  QPointer<HomePage> self(this);
  const bool confirmed = co_await LogoutDialog::ask(this, QStringLiteral("logoutDialog"));
  if (!self || !confirmed) co_return;
  // Waits for the logout inside the same task, after the dialog has been confirmed and the page is
  // known to exist.
  co_await handleLogout();
}

// Ends the session in one of two ways: an offline session is simply left, an account is signed out
// and then unbound. After that the shared state is emptied and the page returns to the sign-in
// card.
QCoro::Task<> HomePage::handleLogout() {
  QPointer<HomePage> self(this);
  try {
    AppState& state = AppState::instance();
    if (state.isOfflineMode()) {
      state.exitOfflineModeSession();
    } else {
      co_await AuthService::instance().signOut();
      AppState::instance().unbindUser();
    }
  } catch (...) {
    const QString text = errorText(std::current_exception());
    if (self) {
      SnackBarHelper::show(self, SnackBar{.text = QStringLiteral("Logout failed: ") + text});
    }
    // After a failure neither the page cache nor the business data is cleared here, and the user
    // can try again.
    co_return;
  }
  // These sets are shared by all home pages, so they are emptied before the test for this page:
  // they must not outlive the session even if the page did not.
  cachedPages().clear();
  visited().clear();
  forgetSignedOutBusiness();
  if (!self) co_return;
  // Without this, the same user signing in again would look already bound, and onAuthenticated()
  // would return without binding anything.
  lastUserId_.reset();
  // Cleared before rebuildHome(), so that updateBody() takes down the retail home of the user who
  // left.
  retailCustomerId_.reset();
  loginCard_->clearError();
  syncing_ = false;
  setNeedsLogin(true);
  rebuildHome();
}

void HomePage::forgetSignedOutBusiness() {
  // The lists, balances and settings of the business that signed out are dropped with it, so
  // that nothing of it shows behind the sign-in card or waits in memory for the next user.
  AppState& state = AppState::instance();
  // A sign-out event that arrives during an offline session leaves the loaded data of that session
  // in place.
  if (!state.isOfflineMode()) state.clearAllCaches(true);
}

// The old data goes first, so the rebuild cannot show it. The rebuild here still runs with the
// earlier binding; for a new user onAuthenticated() binds and rebuilds once more.
void HomePage::onAuthEvent(std::optional<AuthUser> user) {
  if (!user) forgetSignedOutBusiness();
  setNeedsLogin(needsLoginFor(user));
  loginCard_->clearError();
  rebuildHome();
  if (user) detached(onAuthenticated(*user));
}

QCoro::Task<> HomePage::onAuthenticated(AuthUser user) {
  // Auth events can repeat for the same user. The uid is stored before the work starts, so a
  // repeat does not bind and load a second time.
  if (lastUserId_ == user.uid) co_return;
  lastUserId_ = user.uid;
  // Takes down the home of the previous user's customer first. updateBody() keeps a retail home
  // that already exists, so going straight to another customer would leave the old one on screen.
  if (retailCustomerId_) {
    retailCustomerId_.reset();
    rebuildHome();
  }
  try {
    AppState& state = AppState::instance();
    state.bindUser(user.uid, !AuthService::instance().isQRUser());
    // A logout dropped the settings of the business before; this one's come from its store.
    state.loadAppName();
    state.loadFontSettings();
  } catch (...) {
    // The dashboard stays as it is; the next sign-in tries again.
  }
  // Runs after the user is bound and also if loading failed. The rebuild that follows acts on the
  // id found here and shows either the retail home or the dashboard.
  refreshRetailBinding(user.uid);
  rebuildHome();
  co_return;
}

void HomePage::refreshRetailBinding(const QString& userId) {
  try {
    const std::optional<AppUser> user = AppState::instance().getAppUserById(userId);
    // An unknown user, a user without a customer and an empty id all end as no binding, which
    // means the normal dashboard. Only a read that throws leaves the earlier binding in place.
    const QString bound = user ? user->retailCustomerId.value_or(QString()) : QString();
    retailCustomerId_ = bound.isEmpty() ? std::nullopt : std::optional<QString>(bound);
  } catch (...) {
    // A failed read keeps the dashboard as it is.
  }
}
