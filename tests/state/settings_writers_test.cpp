// The settings writers: scopes, the local change stamp, pushes, the settings right and one
// transaction per change.
#include <gtest/gtest.h>

#include "state/support/state_fixture.h"

namespace {
// Written with each change that is to reach the cloud; its absence shows that a change was refused
// or kept local.
const QString kLocalStamp = QStringLiteral("settings_local_updated_at");

// Makes every write of the local change stamp fail, as a full disk would at the last write.
void refuseStampWrites(LocalDatabase& db) {
  // In SQLite, ABORT undoes only the failing statement and leaves an open transaction open, so the
  // keys written before the stamp vanish only if the writer rolls back. The leading % also matches
  // keys with a prefix before the setting's name.
  db.database().execute(QStringLiteral(
      "CREATE TRIGGER refuse_stamp BEFORE INSERT ON \"AppSetting\" "
      "WHEN NEW.key LIKE '%settings_local_updated_at' BEGIN SELECT RAISE(ABORT, 'refused'); END"));
}
}  // namespace

using SettingsWritersTest = StateTest;

TEST_F(SettingsWritersTest, BusinessSettingsAreStoredStampedAndPushed) {
  bindOwner();
  grant({"settings.edit"});
  const auto owned = [&](const char* name) {
    return store().loadUserSetting(kOwner, QString::fromLatin1(name));
  };

  // A blank name is replaced by the default before it is stored, so the row itself never holds the
  // spaces.
  state().setAppName(QStringLiteral("   "));
  EXPECT_EQ(owned("app_name"), QStringLiteral("Quorvane"));
  EXPECT_EQ(state().appName(), QStringLiteral("Quorvane"));
  // The stamp comes from the injected clock and is written in UTC, so that stamps from devices in
  // different time zones can be compared.
  EXPECT_EQ(owned("settings_local_updated_at"), clock.current.toUtc().toIso8601());

  state().setFontSettings(QStringLiteral("Lato"), QStringLiteral("unknown"));
  EXPECT_EQ(owned("english_font"), QStringLiteral("Lato"));
  EXPECT_EQ(owned("urdu_font"), QStringLiteral("jameel"));
  EXPECT_EQ(state().fontSettingsNotifier.value(),
            (FontSettings{QStringLiteral("Lato"), QStringLiteral("jameel")}));

  // Text that is no number is stored as "0.0" without an error, and the registration number is
  // trimmed here because its reader doesn't trim.
  state().setTaxSettings(false, QStringLiteral("not a number"), QStringLiteral(" NTN-9 "));
  EXPECT_EQ(owned("tax_enabled"), QStringLiteral("false"));
  EXPECT_EQ(owned("tax_percentage"), QStringLiteral("0.0"));
  EXPECT_EQ(owned("tax_registration_number"), QStringLiteral("NTN-9"));
  state().setTaxSettings(true, QStringLiteral(" 17 "), QString());
  EXPECT_EQ(owned("tax_percentage"), QStringLiteral("17.0"));
  // Too high a percentage is refused, not clamped, and before anything is written: the 17.0 stays
  // and "other" is not stored.
  expectError<ArgumentError>(
      [&] { state().setTaxSettings(true, QStringLiteral("150"), QStringLiteral("other")); },
      QStringLiteral("Tax percentage cannot be more than 100"));
  EXPECT_EQ(owned("tax_percentage"), QStringLiteral("17.0"));
  EXPECT_EQ(owned("tax_registration_number"), QString());

  // With false the stamp is stored but not pushed, which is why these two calls are missing from
  // the push count below.
  runTask(state().setStampFromUrl(QStringLiteral(" https://cdn.example/s.png "), false));
  runTask(state().setStampFromUrl(QStringLiteral("data:image/png;base64,AA"), false));
  EXPECT_EQ(owned("stamp_url"), QStringLiteral("data:image/png;base64,AA"));
  // A web address fills both keys, but a data URL replaces only stamp_url, so the cloud address of
  // the earlier stamp is still there.
  EXPECT_EQ(owned("stamp_cloud_url"), QStringLiteral("https://cdn.example/s.png"));
  EXPECT_EQ(state().stampImagePath(), QStringLiteral("data:image/png;base64,AA"));
  // An empty address clears both keys, and without the second argument the push is part of the
  // awaited task.
  runTask(state().setStampFromUrl(QString()));
  EXPECT_EQ(owned("stamp_url"), QString());
  EXPECT_EQ(owned("stamp_cloud_url"), QString());
  EXPECT_EQ(state().stampImagePath(), std::nullopt);

  processEvents();
  // Name, fonts, two tax changes and the awaited stamp push.
  EXPECT_EQ(cloud.pushedSettings.size(), 5);
  // The refused 150 never reached the store, so the last row still carries 17.
  EXPECT_EQ(cloud.pushedSettings.last().taxPercentage, 17);
}

TEST_F(SettingsWritersTest, BusinessSettingsNeedTheSettingsRight) {
  bindStaff();
  const QString denied = QStringLiteral("Permission denied: settings.edit");
  expectError<StateError>([&] { state().setAppName(QStringLiteral("Mine")); }, denied);
  expectError<StateError>(
      [&] { state().setFontSettings(QStringLiteral("Lato"), QStringLiteral("noto")); }, denied);
  expectError<StateError>([&] { state().setTaxSettings(true, QStringLiteral("5"), QString()); },
                          denied);
  // The setter returns a task, so the call is run inside the lambda to bring the refusal out where
  // it is expected.
  expectError<StateError>(
      [&] { runTask(state().setStampFromUrl(QStringLiteral("https://x/y.png"))); }, denied);
  EXPECT_EQ(store().loadUserSetting(kOwner, kLocalStamp), std::nullopt);
  EXPECT_EQ(state().appName(), QStringLiteral("Quorvane"));
}

TEST_F(SettingsWritersTest, PreferencesFollowTheOwnerScopeAndStayLocalWithoutTheRight) {
  // No owner: the app-wide value, never stamped or pushed.
  state().setSaleRetailMultiRow(true);
  // Tab 2 is not accepted and is stored as 0, while tab 1 further down is kept.
  state().setDefaultSaleTab(2);
  EXPECT_EQ(store().loadAppSetting(QStringLiteral("sale_retail_multi_row")),
            QStringLiteral("true"));
  EXPECT_EQ(store().loadAppSetting(QStringLiteral("default_sale_tab")), QStringLiteral("0"));
  EXPECT_TRUE(state().saleRetailMultiRowNotifier.value());

  // Staff without the settings right: the owner's value, no stamp, no push (the cloud would
  // refuse the row at every sync run).
  bindStaff();
  state().setSaleRetailQuickSell(true);
  state().setLedgerViewMode(LedgerViewMode::summary);
  // The staff member's choice lands in the owner's scope, not in one of their own.
  EXPECT_EQ(store().loadUserSetting(kOwner, QStringLiteral("sale_retail_quick_sell")),
            QStringLiteral("true"));
  EXPECT_EQ(store().loadUserSetting(kOwner, QStringLiteral("ledger_view_mode")),
            QStringLiteral("summary"));
  EXPECT_EQ(store().loadUserSetting(kOwner, kLocalStamp), std::nullopt);
  EXPECT_EQ(state().ledgerViewModeNotifier.value(), LedgerViewMode::summary);
  processEvents();
  EXPECT_TRUE(cloud.pushedSettings.isEmpty());

  // With the right: stamped and pushed.
  grant({"settings.edit"});
  state().setDefaultSaleTab(1);
  EXPECT_EQ(store().loadUserSetting(kOwner, QStringLiteral("default_sale_tab")),
            QStringLiteral("1"));
  EXPECT_TRUE(store().loadUserSetting(kOwner, kLocalStamp).has_value());
  processEvents();
  // Exactly one push: the changes made before the right was granted were not queued for later.
  EXPECT_EQ(cloud.pushedSettings.size(), 1);
}

TEST_F(SettingsWritersTest, AFailedWriteStoresNoneOfItsKeysAndLeavesTheNotifiers) {
  bindOwner();
  // The right is needed for the failure to happen: without it the quick sell switch would write no
  // stamp, and the trigger would never fire.
  grant({"settings.edit"});
  refuseStampWrites(db());
  EXPECT_ANY_THROW(state().setTaxSettings(true, QStringLiteral("5"), QStringLiteral("NTN")));
  EXPECT_ANY_THROW(state().setFontSettings(QStringLiteral("Lato"), QStringLiteral("noto")));
  EXPECT_ANY_THROW(state().setSaleRetailQuickSell(true));
  // Each value was accepted and only the stamp was refused, so a key found here would mean that it
  // was saved outside the stamp's transaction.
  for (const char* name : {"tax_enabled", "tax_percentage", "tax_registration_number",
                           "english_font", "urdu_font", "sale_retail_quick_sell"}) {
    EXPECT_EQ(store().loadUserSetting(kOwner, QString::fromLatin1(name)), std::nullopt) << name;
  }
  // The notifiers may change only once the write has succeeded, or the screens would show values
  // that the store doesn't have.
  EXPECT_EQ(state().fontSettingsNotifier.value(), FontSettings{});
  EXPECT_FALSE(state().saleRetailQuickSellNotifier.value());
  // Running the queue proves that a failed change left no push waiting.
  processEvents();
  EXPECT_TRUE(cloud.pushedSettings.isEmpty());
}
