// The business settings: readers with their defaults, the switch setters, and the exchange of
// the owner's settings row with the cloud.
#include <QLoggingCategory>
#include <QTimer>
#include <cmath>

#include "core/detached.h"
#include "core/number_text.h"
#include "services/cloud/session_view.h"
#include "services/cloud/sync_log.h"
#include "services/local_storage_service.h"
#include "state/app_state.h"
#include "state/font_fallbacks.h"

namespace {
// Holds the time of the owner's last local change, as UTC text. storeSwitch writes it, a refresh
// compares it with the cloud row's time, and a push sends it along.
const QString kLocalUpdatedAt = QStringLiteral("settings_local_updated_at");

// Accepts JSON true and the exact text "true". A number 1 or the text "TRUE" counts as false.
bool isTrueValue(const QJsonValue& value) {
  return value.toBool(false) || (value.isString() && value.toString() == QStringLiteral("true"));
}

// Missing, null and non-text values give the fallback; an empty text is a value and stays empty.
QString textOr(const QJsonValue& value, const QString& fallback) {
  return value.isString() ? value.toString() : fallback;
}

// An absent or null column counts as no value, while false, 0 and an empty text do count.
bool hasValue(const QJsonObject& row, const QString& key) {
  return row.contains(key) && !row.value(key).isNull() && !row.value(key).isUndefined();
}

QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// Push and forget: the push reports its own failure as false.
QCoro::Task<> pushDetached(AppState* state) { co_await state->pushSettingsToCloud(); }
}  // namespace

// With an owner only that owner's value is read: a setting the owner never stored stays missing
// even when an app-wide one exists.
std::optional<QString> AppState::_ownerOrAppWideSetting(const QString& name) {
  const QString owner = _ownerUidOrEmpty();
  if (owner.isEmpty()) return storage().loadAppSetting(name);
  return storage().loadUserSetting(owner, name);
}

// Unlike _ownerOrAppWideSetting, this never looks at the app-wide value.
std::optional<QString> AppState::_perOwnerSetting(const QString& name) {
  return storage().loadUserSetting(ownerUid_.value_or(QString()), name);
}

namespace {
// Reading also publishes: the notifier is set to what the store holds. A switch that was never
// stored reads as false.
bool readSwitch(AppState& state, const QString& name, ValueNotifier<bool>& notifier) {
  const bool value = state._ownerOrAppWideSetting(name) == QStringLiteral("true");
  notifier.setValue(value);
  return value;
}
}  // namespace

bool AppState::getSaleRetailQuickSell() {
  return readSwitch(*this, QStringLiteral("sale_retail_quick_sell"), saleRetailQuickSellNotifier);
}
bool AppState::getSaleRetailMultiRow() {
  return readSwitch(*this, QStringLiteral("sale_retail_multi_row"), saleRetailMultiRowNotifier);
}
bool AppState::getSalesAgents() {
  return readSwitch(*this, QStringLiteral("sales_agents"), salesAgentsNotifier);
}
bool AppState::getIndependentSales() {
  return readSwitch(*this, QStringLiteral("independent_sales"), independentSalesNotifier);
}
bool AppState::getPurchaseAddToInventory() {
  return readSwitch(*this, QStringLiteral("purchase_add_to_inventory"),
                    purchaseAddToInventoryNotifier);
}

LedgerViewMode AppState::getLedgerViewMode() {
  std::optional<QString> stored = _ownerOrAppWideSetting(QStringLiteral("ledger_view_mode"));
  // The second name is tried only when nothing is stored under the first; an empty stored text
  // counts as stored.
  if (!stored) stored = _ownerOrAppWideSetting(QStringLiteral("inventory_ledger_view_mode"));
  const LedgerViewMode mode = LedgerViewModeX::fromStorage(stored.value_or(QString()));
  ledgerViewModeNotifier.setValue(mode);
  return mode;
}

int AppState::getDefaultSaleTab() {
  // Only the exact text "1" selects tab 1, so a stored "2" reads as 0.
  return _ownerOrAppWideSetting(QStringLiteral("default_sale_tab")) == QStringLiteral("1") ? 1 : 0;
}

double AppState::getTaxPercentage() {
  bool ok = false;
  const double value =
      _perOwnerSetting(QStringLiteral("tax_percentage")).value_or(QString()).toDouble(&ok);
  // "12.5" gives 12.5, and both 0 and 100 are accepted. "abc", "nan" and "120" all give 0, so
  // callers get a finite rate from 0 to 100.
  if (!ok || !std::isfinite(value) || value < 0 || value > 100) return 0;
  return value;
}

bool AppState::isTaxEnabled() {
  return _perOwnerSetting(QStringLiteral("tax_enabled")) == QStringLiteral("true");
}

QString AppState::getTaxRegistrationNumber() {
  return _perOwnerSetting(QStringLiteral("tax_registration_number")).value_or(QString());
}

QString AppState::getEnglishFont() {
  return FontFallbacks::normalizeEnglishFont(_perOwnerSetting(QStringLiteral("english_font")));
}

QString AppState::getUrduFont() {
  return FontFallbacks::normalizeUrduFont(_perOwnerSetting(QStringLiteral("urdu_font")));
}

void AppState::loadFontSettings() {
  fontSettingsNotifier.setValue(FontSettings{.english = getEnglishFont(), .urdu = getUrduFont()});
}

void AppState::loadAppName() {
  const QString name = _perOwnerSetting(QStringLiteral("app_name")).value_or(QString()).trimmed();
  // A blank name shows as the default. pushSettingsToCloud sends the notifier's value, so this
  // choice reaches the cloud as well.
  appNameNotifier.setValue(name.isEmpty() ? QStringLiteral("Quorvane") : name);
}

void AppState::loadStampImage() {
  // Without an owner there is no stamp, and one shown before is cleared.
  if (_ownerUidOrEmpty().isEmpty()) {
    stampImageNotifier.setValue(std::nullopt);
    return;
  }
  const QString stamp = _perOwnerSetting(QStringLiteral("stamp_url")).value_or(QString()).trimmed();
  stampImageNotifier.setValue(stamp.isEmpty() ? std::nullopt : std::optional<QString>(stamp));
}

// Chooses the stamp address a push may send. A stored "stamp_cloud_url" decides even when it is
// empty; "stamp_url" is used only when the first was never stored. A "data:" value, which is an
// image held inline, becomes an empty text.
QString AppState::_resolveCloudStampUrl() {
  const std::optional<QString> cloud = _perOwnerSetting(QStringLiteral("stamp_cloud_url"));
  const QString url =
      cloud ? cloud->trimmed()
            : _perOwnerSetting(QStringLiteral("stamp_url")).value_or(QString()).trimmed();
  return url.startsWith(QStringLiteral("data:")) ? QString() : url;
}

namespace {
// Stores a switch: with an owner, the owner's value (and, when `stamp`, the local change time)
// in one transaction; without one, the app-wide value.
void storeSwitch(LocalStorageService& store, const QString& owner, const QString& name, bool value,
                 bool stamp, const DateTime& nowUtc) {
  // An app-wide value gets no change time, because only an owner's settings are exchanged with the
  // cloud.
  if (owner.isEmpty()) {
    store.saveAppSetting(name, boolText(value));
    return;
  }
  // Value and time must not part: a new value left with an old time would lose to an older cloud
  // row at the next refresh.
  store.runInTransaction([&] {
    store.saveUserSetting(owner, name, boolText(value));
    if (stamp) store.saveUserSetting(owner, kLocalUpdatedAt, nowUtc.toIso8601());
  });
}
}  // namespace

// Either purchase right is enough to change the switch, but stamping and pushing it needs the
// settings right as well. Without that right the change stays on this device.
void AppState::setPurchaseAddToInventory(bool value) {
  const bool allowed = ports_.permissions &&
                       (ports_.permissions->hasPermission(QStringLiteral("purchases.create")) ||
                        ports_.permissions->hasPermission(QStringLiteral("purchases.update")));
  // Past this line ports_.permissions is known to be set, which the next permission check relies
  // on.
  if (!allowed) throw StateError(QStringLiteral("Permission denied: purchase_add_to_inventory"));
  const QString owner = _ownerUidOrEmpty();
  // The cloud refuses a settings row from a session without the settings right; a stamped
  // change would then be pushed and refused at every sync run.
  const bool mayPush =
      ports_.permissions->hasPermission(QStringLiteral("settings.edit")) && !owner.isEmpty();
  storeSwitch(storage(), owner, QStringLiteral("purchase_add_to_inventory"), value, mayPush,
              now().toUtc());
  // Follows the store call, so a failed save does not show the new value.
  purchaseAddToInventoryNotifier.setValue(value);
  if (mayPush) startDetached(pushDetached(this), QStringLiteral("settings push"));
}

namespace {
// Shared by the switches that need the settings right. That right is asked for only when there is
// an owner; without one the value is saved app-wide and nothing is pushed.
void setOwnerSwitch(AppState& state, StatePermissions* permissions, const QString& name, bool value,
                    ValueNotifier<bool>& notifier) {
  const QString owner = state._ownerUidOrEmpty();
  if (!owner.isEmpty() &&
      !(permissions && permissions->hasPermission(QStringLiteral("settings.edit")))) {
    throw StateError(QStringLiteral("Permission denied: ") + name);
  }
  storeSwitch(LocalStorageService::instance(), owner, name, value, true, state.now().toUtc());
  notifier.setValue(value);
  if (!owner.isEmpty()) startDetached(pushDetached(&state), QStringLiteral("settings push"));
}
}  // namespace

void AppState::setSalesAgents(bool value) {
  setOwnerSwitch(*this, ports_.permissions, QStringLiteral("sales_agents"), value,
                 salesAgentsNotifier);
}

void AppState::setIndependentSales(bool value) {
  setOwnerSwitch(*this, ports_.permissions, QStringLiteral("independent_sales"), value,
                 independentSalesNotifier);
}

// Pulls the owner's row and applies it when it is newer than the last local change. An age of 0 or
// less skips the staleness check and pulls at once. A failure is logged and not passed on.
QCoro::Task<> AppState::refreshSettingsFromCloudIfStale(qint64 maxAgeSeconds) {
  const QString owner = _ownerUidOrEmpty();
  if (isOfflineMode_ || owner.isEmpty() || !ports_.cloud) co_return;
  const DateTime started = now();
  // The age is in seconds and the difference in microseconds: with 60 and a pull 45 seconds ago,
  // 45000000 is below 60000000 and the call ends here.
  if (maxAgeSeconds > 0 && lastSettingsPullAt_ &&
      lastSettingsPullAt_->microsecondsTo(started) < maxAgeSeconds * 1000000) {
    co_return;
  }
  // Set before the wait, so a second call with an age limit does not start another pull meanwhile.
  // A failed pull counts as well and holds off the next until the age has passed.
  lastSettingsPullAt_ = started;
  try {
    const std::optional<QJsonObject> row = co_await ports_.cloud->pullSettings(owner);
    if (!row) co_return;
    const std::optional<DateTime> remote =
        _parseRemoteDate(row->value(QStringLiteral("updated_at")));
    // A row without a readable time cannot be compared and is left alone.
    if (!remote) co_return;
    const std::optional<DateTime> local =
        DateTime::parse(storage().loadUserSetting(owner, kLocalUpdatedAt).value_or(QString()));
    // Equal times keep the local settings. With no local time stored, the cloud row is applied.
    if (local && !(*remote > *local)) co_return;
    applyRemoteSettings(*row);
  } catch (const std::exception& error) {
    qCWarning(syncLog) << "settings refresh failed:" << error.what();
  }
}

// Takes over a whole cloud row. A column the row lacks is not skipped but stored as its default,
// so a partial row would reset the settings it leaves out.
void AppState::applyRemoteSettings(const QJsonObject& row) {
  const QString owner = _ownerUidOrEmpty();
  if (owner.isEmpty()) return;
  LocalStorageService& store = storage();
  const auto put = [&](const QString& name, const QString& value) {
    store.saveUserSetting(owner, name, value);
  };
  // Declared outside the transaction so that the notifier can be set once the transaction is over.
  std::optional<AppLockSettings> appLock;
  store.runInTransaction([&] {
    put(QStringLiteral("app_name"),
        textOr(row.value(QStringLiteral("app_name")), QStringLiteral("Quorvane")));
    put(QStringLiteral("tax_enabled"),
        boolText(row.value(QStringLiteral("tax_enabled")).toBool(false)));
    put(QStringLiteral("tax_percentage"),
        numberText(row.value(QStringLiteral("tax_percentage")).toDouble(0)));
    put(QStringLiteral("tax_registration_number"),
        textOr(row.value(QStringLiteral("tax_registration_number")), QString()));
    // An inline image is kept for display in "stamp_url" while "stamp_cloud_url" is stored empty.
    // _resolveCloudStampUrl then finds that empty value and sends no stamp.
    const QString stamp = textOr(row.value(QStringLiteral("stamp_url")), QString()).trimmed();
    put(QStringLiteral("stamp_url"), stamp);
    put(QStringLiteral("stamp_cloud_url"),
        stamp.startsWith(QStringLiteral("data:")) ? QString() : stamp);
    for (const char* name : {"purchase_add_to_inventory", "independent_sales", "sales_agents"}) {
      put(QString::fromLatin1(name), boolText(isTrueValue(row.value(QLatin1String(name)))));
    }
    // The first name wins whenever it has a value, even a blank one, which then becomes "detail".
    // The second is read only when the first is absent or null.
    QString mode;
    if (hasValue(row, QStringLiteral("ledger_view_mode"))) {
      mode = row.value(QStringLiteral("ledger_view_mode")).toVariant().toString().trimmed();
    } else if (hasValue(row, QStringLiteral("inventory_ledger_view_mode"))) {
      mode =
          row.value(QStringLiteral("inventory_ledger_view_mode")).toVariant().toString().trimmed();
    }
    put(QStringLiteral("ledger_view_mode"), mode.isEmpty() ? QStringLiteral("detail") : mode);
    const QJsonValue tab = row.value(QStringLiteral("default_sale_tab"));
    // A number loses its fraction, so 1.9 becomes 1; a text such as "1" counts as 0. The finite
    // check guards the cast, because converting NaN or an infinity to an integer is undefined in
    // C++.
    const double tabNumber = tab.isDouble() ? std::trunc(tab.toDouble()) : 0;
    put(QStringLiteral("default_sale_tab"),
        QString::number(std::isfinite(tabNumber) ? static_cast<qint64>(tabNumber) : 0));
    for (const char* name : {"sale_retail_multi_row", "sale_retail_quick_sell"}) {
      put(QString::fromLatin1(name), boolText(isTrueValue(row.value(QLatin1String(name)))));
    }
    put(QStringLiteral("english_font"),
        FontFallbacks::normalizeEnglishFont(textOr(row.value(QStringLiteral("english_font")), {})));
    put(QStringLiteral("urdu_font"),
        FontFallbacks::normalizeUrduFont(textOr(row.value(QStringLiteral("urdu_font")), {})));
    // Empty when the row brings no lock settings to apply. Otherwise the value returned by the
    // storing call is the one published below.
    appLock = _remoteAppLockToApply(row);
    if (appLock) appLock = _storeAppLockSettings(owner, *appLock, false);
  });
  if (appLock) appLockSettingsNotifier.setValue(*appLock);
  // These calls read the settings back from the store and set the notifiers, so they come after
  // the transaction, when the whole row is in place.
  loadPurchaseAddToInventory();
  loadIndependentSales();
  loadSalesAgents();
  loadLedgerViewMode();
  loadSaleRetailMultiRow();
  loadSaleRetailQuickSell();
  loadAppName();
  loadFontSettings();
  loadStampImage();
}

// Sends the owner's settings as one row. True means the exchange ended without an error, also when
// the cloud kept its own row. False means there was no owner or cloud, the app is offline, or the
// push failed; with rethrowOnFailure a failure is thrown instead.
QCoro::Task<bool> AppState::pushSettingsToCloud(bool rethrowOnFailure) {
  const QString owner = _ownerUidOrEmpty();
  if (owner.isEmpty() || isOfflineMode_ || !ports_.cloud) co_return false;
  try {
    OwnerSettingsValues values;
    values.stampUrl = _resolveCloudStampUrl();
    values.purchaseAddToInventory = getPurchaseAddToInventory();
    values.independentSales = getIndependentSales();
    values.salesAgents = getSalesAgents();
    values.saleRetailMultiRow = getSaleRetailMultiRow();
    values.saleRetailQuickSell = getSaleRetailQuickSell();
    values.inventoryLedgerViewMode = LedgerViewModeX::toStorage(getLedgerViewMode());
    values.defaultSaleTab = getDefaultSaleTab();
    const AppLockSettings lock = co_await resolveAppLockSettingsForPush();
    values.appLockEnabled = lock.enabled;
    values.appLockTimeout = AppLockTimeoutOptionX::storageText(lock.timeout);
    values.appLockHash = lock.hash.value_or(QString());
    values.appLockSalt = lock.salt.value_or(QString());
    values.appLockKdf = lock.kdf;
    values.appLockIterations = lock.iterations;
    // Without a change time the field keeps its initial value and no time is made up.
    if (lock.updatedAt) values.appLockUpdatedAt = lock.updatedAt->toUtc().toIso8601();
    values.appLockRecoveryHash = lock.recoveryHash.value_or(QString());
    values.appLockRecoverySalt = lock.recoverySalt.value_or(QString());
    // Read from the notifier and not from the store, so loadAppName must have run for this owner
    // before a push.
    values.appName = appNameNotifier.value();
    values.taxEnabled = isTaxEnabled();
    values.taxPercentage = getTaxPercentage();
    values.taxRegistrationNumber = getTaxRegistrationNumber();
    values.englishFont = getEnglishFont();
    values.urduFont = getUrduFont();
    // Stamped with the time of the change, not of this push: a change made offline that
    // reaches the cloud after a newer one from another device does not replace it.
    values.changedAt =
        DateTime::parse(storage().loadUserSetting(owner, kLocalUpdatedAt).value_or(QString()));
    const bool stored = co_await ports_.cloud->pushSettings(owner, values);
    if (!stored) {
      // The cloud kept a newer row than this one: it is the business's settings now.
      const std::optional<QJsonObject> row = co_await ports_.cloud->pullSettings(owner);
      if (row) applyRemoteSettings(*row);
    }
    co_return true;
  } catch (const std::exception& error) {
    if (rethrowOnFailure) throw;
    qCWarning(syncLog) << "settings push failed:" << error.what();
  }
  co_return false;
}

void AppState::scheduleSyncAfterSave() {
  // Offline, without a session or without an owner to sync for, no timer is started.
  if (isOfflineMode_ || !ports_.session) return;
  const QString owner = ports_.session->syncOwnerUid().value_or(QString()).trimmed();
  if (owner.isEmpty()) return;
  // Waits three seconds and then syncs for the owner read now, even if the session has changed
  // meanwhile. Passing this as the context drops the call if the state is destroyed first. Each
  // save starts its own timer.
  QTimer::singleShot(3000, this, [this, owner] {
    if (ports_.sync) ports_.sync->startSync(owner, false);
  });
}
