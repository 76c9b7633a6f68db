// The settings the settings, sales and ledger screens change. Each write stores its values and
// the owner's local change stamp in one transaction; notifiers change only after it commits.
#include <QPair>

#include "core/detached.h"
#include "core/errors.h"
#include "core/number_text.h"
#include "services/local_storage_service.h"
#include "state/app_state.h"
#include "state/font_fallbacks.h"
#include "state/tax_utils.h"

namespace {
// Written by each stamped save beside its values, as UTC text in ISO 8601 form.
const QString kLocalUpdatedAt = QStringLiteral("settings_local_updated_at");
const QString kSettingsRight = QStringLiteral("settings.edit");

QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

QCoro::Task<> pushDetached(AppState* state) { co_await state->pushSettingsToCloud(); }
}  // namespace

// Saves the values in list order and then the stamp under the owner given. It checks neither the
// settings right nor the owner, so an empty owner is written as it stands; callers that need a
// bound owner or the right must test for them first.
void AppState::_writeOwnerSettingsStamped(const QString& owner,
                                          const QList<QPair<QString, QString>>& values) {
  LocalStorageService& store = storage();
  store.runInTransaction([&] {
    for (const auto& [name, value] : values) store.saveUserSetting(owner, name, value);
    store.saveUserSetting(owner, kLocalUpdatedAt, now().toUtc().toIso8601());
  });
}

void AppState::setAppName(const QString& name) {
  _requirePermission(kSettingsRight);
  const QString trimmed = name.trimmed();
  // A name of only spaces trims to nothing and is stored as the default, so neither the store nor
  // the notifier gets a blank name from here.
  const QString stored = trimmed.isEmpty() ? QStringLiteral("Quorvane") : trimmed;
  // Kept under the owner key even with nobody bound (an empty owner part), as it is read.
  _writeOwnerSettingsStamped(ownerUid_.value_or(QString()), {{QStringLiteral("app_name"), stored}});
  appNameNotifier.setValue(stored);
  // Started last, once the store holds the new value, and not awaited: the setter returns without
  // knowing how the push ends.
  startDetached(pushDetached(this), QStringLiteral("settings push"));
}

// Both names are normalized before use, so the store and the notifier receive the same pair.
// Unlike the app name, fonts need a bound owner: without one nothing is saved and the notifier
// keeps its value.
void AppState::setFontSettings(const QString& englishFont, const QString& urduFont) {
  _requirePermission(kSettingsRight);
  const QString owner = _ownerUidOrEmpty();
  if (owner.isEmpty()) return;
  const FontSettings fonts{.english = FontFallbacks::normalizeEnglishFont(englishFont),
                           .urdu = FontFallbacks::normalizeUrduFont(urduFont)};
  _writeOwnerSettingsStamped(owner, {{QStringLiteral("english_font"), fonts.english},
                                     {QStringLiteral("urdu_font"), fonts.urdu}});
  fontSettingsNotifier.setValue(fonts);
  startDetached(pushDetached(this), QStringLiteral("settings push"));
}

void AppState::setTaxSettings(bool enabled, const QString& percentageText,
                              const QString& registrationNumber) {
  _requirePermission(kSettingsRight);
  const QString owner = _ownerUidOrEmpty();
  if (owner.isEmpty()) return;
  // Checked before any write, so a refused text leaves all three tax settings as they were. The
  // enabled flag is passed along because the rate matters only while tax is on.
  if (const std::optional<QString> message =
          TaxUtils::validateTaxPercentageText(percentageText, enabled)) {
    throw ArgumentError(*message);
  }
  // Switching tax off stores a rate of 0 whatever was typed: enabled false with "17" writes
  // "false" and "0", so the earlier rate is not kept. The registration number is stored either
  // way.
  const double percentage = enabled ? TaxUtils::parseTaxPercentage(percentageText) : 0;
  _writeOwnerSettingsStamped(
      owner, {{QStringLiteral("tax_enabled"), boolText(enabled)},
              {QStringLiteral("tax_percentage"), numberText(percentage)},
              {QStringLiteral("tax_registration_number"), registrationNumber.trimmed()}});
  scheduleSyncAfterSave();
  startDetached(pushDetached(this), QStringLiteral("settings push"));
}

// The address is taken by value because the coroutine may suspend and must own its text.
QCoro::Task<> AppState::setStampFromUrl(QString url, bool syncToCloud) {
  _requirePermission(kSettingsRight);
  const QString owner = _ownerUidOrEmpty();
  if (owner.isEmpty()) co_return;
  const QString trimmed = url.trimmed();
  QList<QPair<QString, QString>> values{{QStringLiteral("stamp_url"), trimmed}};
  // A data URL only this device can show; the cloud keeps the last web address.
  if (!trimmed.startsWith(QStringLiteral("data:"))) {
    // An empty address also passes this test, so removing the stamp clears both settings, while a
    // data URL replaces only the one shown on this device.
    values.append({QStringLiteral("stamp_cloud_url"), trimmed});
  }
  _writeOwnerSettingsStamped(owner, values);
  stampImageNotifier.setValue(trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed));
  // The store and the notifier are already updated here, so a failing push does not undo the new
  // stamp. Unlike the other setters, this one waits for the push.
  if (syncToCloud) co_await pushSettingsToCloud();
}

// Chooses one of three places for a preference: the app settings when no owner is bound, the
// owner's settings without a stamp when this session may not push, or a stamped write followed by
// a push. The settings right is not required, so a user without it can still change their view.
void AppState::_writePreference(const QString& name, const QString& value) {
  const QString owner = _ownerUidOrEmpty();
  if (owner.isEmpty()) {
    storage().saveAppSetting(name, value);
    return;
  }
  // The cloud refuses a settings row from a session without the settings right, and a stamped
  // change would be offered again at every sync run: such a change stays on this device.
  const bool mayPush =
      isOfflineMode_ || (ports_.permissions && ports_.permissions->hasPermission(kSettingsRight));
  // Offline mode takes the stamped path without asking for the right. Online, a missing
  // permissions port counts as not having it.
  if (!mayPush) {
    storage().saveUserSetting(owner, name, value);
    return;
  }
  _writeOwnerSettingsStamped(owner, {{name, value}});
  startDetached(pushDetached(this), QStringLiteral("settings push"));
}

void AppState::setSaleRetailMultiRow(bool value) {
  _writePreference(QStringLiteral("sale_retail_multi_row"), boolText(value));
  // Set after the write, so a write that throws leaves the notifier at the old value.
  saleRetailMultiRowNotifier.setValue(value);
}

void AppState::setSaleRetailQuickSell(bool value) {
  _writePreference(QStringLiteral("sale_retail_quick_sell"), boolText(value));
  saleRetailQuickSellNotifier.setValue(value);
}

void AppState::setDefaultSaleTab(int tabIndex) {
  // Only 1 selects the second tab; other numbers, such as 2 or -1, are stored as "0".
  _writePreference(QStringLiteral("default_sale_tab"),
                   tabIndex == 1 ? QStringLiteral("1") : QStringLiteral("0"));
}

void AppState::setLedgerViewMode(LedgerViewMode mode) {
  _writePreference(QStringLiteral("ledger_view_mode"), LedgerViewModeX::toStorage(mode));
  ledgerViewModeNotifier.setValue(mode);
}
