// Business settings: read rules and defaults, the switch setters, and the cloud row exchange.
#include <gtest/gtest.h>

#include <QJsonObject>

#include "state/support/state_fixture.h"

namespace {
// Key of the owner's row that holds the time of the last change made on this device. The tests
// read a missing row as "not stamped".
const QString kLocalStamp = QStringLiteral("settings_local_updated_at");
}

using SettingsTest = StateTest;

// Values go straight into the store, past the setters, so the readers meet raw text and have to
// apply defaults and limits themselves.
TEST_F(SettingsTest, ReadersApplyTheirDefaultsAndParsing) {
  bindOwner();
  const auto put = [&](const char* name, const QString& value) {
    store().saveUserSetting(kOwner, QString::fromLatin1(name), value);
  };
  EXPECT_EQ(state().getTaxPercentage(), 0);
  // A value outside the range is dropped, not clamped: "150" reads as 0, not 100. NaN is false in
  // every ordered comparison, so a check that only rejects "below 0" or "above 100" would let it
  // through.
  for (const char* text : {"150", "-1", "abc", "NaN", "inf"}) {
    put("tax_percentage", QString::fromLatin1(text));
    EXPECT_EQ(state().getTaxPercentage(), 0) << text;
  }
  put("tax_percentage", QStringLiteral("7.5"));
  EXPECT_EQ(state().getTaxPercentage(), 7.5);

  EXPECT_FALSE(state().isTaxEnabled());
  // Only the exact lowercase text "true" turns the switch on; any change in how switches are
  // written has to keep that spelling.
  put("tax_enabled", QStringLiteral("TRUE"));
  EXPECT_FALSE(state().isTaxEnabled());
  put("tax_enabled", QStringLiteral("true"));
  EXPECT_TRUE(state().isTaxEnabled());
  // The reader hands the text back with its spaces, unlike the shop name further down, which is
  // trimmed when loaded.
  put("tax_registration_number", QStringLiteral(" NTN-1 "));
  EXPECT_EQ(state().getTaxRegistrationNumber(), QStringLiteral(" NTN-1 "));

  EXPECT_EQ(state().getDefaultSaleTab(), 0);
  put("default_sale_tab", QStringLiteral("1"));
  EXPECT_EQ(state().getDefaultSaleTab(), 1);

  // The mode can stand under two keys. With only inventory_ledger_view_mode stored, its "summary"
  // is used; once ledger_view_mode is stored too, that one wins, so "detail" is read although
  // "summary" is still there.
  put("inventory_ledger_view_mode", QStringLiteral("summary"));
  EXPECT_EQ(state().getLedgerViewMode(), LedgerViewMode::summary);
  put("ledger_view_mode", QStringLiteral("detail"));
  EXPECT_EQ(state().getLedgerViewMode(), LedgerViewMode::detail);

  // A name of spaces only counts as no name and gives the default, while " Ali Steel " only loses
  // its outer spaces.
  put("app_name", QStringLiteral("   "));
  state().loadAppName();
  EXPECT_EQ(state().appName(), QStringLiteral("Quorvane"));
  put("app_name", QStringLiteral(" Ali Steel "));
  state().loadAppName();
  EXPECT_EQ(state().appName(), QStringLiteral("Ali Steel"));

  put("english_font", QStringLiteral("Lato"));
  // Each font falls back on its own: the unknown Urdu font becomes "jameel" and the English choice
  // "Lato" stays.
  put("urdu_font", QStringLiteral("bad"));
  state().loadFontSettings();
  EXPECT_EQ(state().fontSettingsNotifier.value(),
            (FontSettings{QStringLiteral("Lato"), QStringLiteral("jameel")}));
}

TEST_F(SettingsTest, SwitchesReadTheOwnersValueOrTheAppWideOne) {
  store().saveAppSetting(QStringLiteral("sales_agents"), QStringLiteral("true"));
  EXPECT_TRUE(state().getSalesAgents());
  EXPECT_TRUE(state().salesAgentsNotifier.value());
  bindOwner();
  // The app-wide "true" is still stored, yet a bound owner without a row of their own reads false:
  // the two scopes don't fall back to each other.
  EXPECT_FALSE(state().getSalesAgents());
  store().saveUserSetting(kOwner, QStringLiteral("sales_agents"), QStringLiteral("true"));
  EXPECT_TRUE(state().getSalesAgents());
}

TEST_F(SettingsTest, SwitchSettersCheckTheirKeysAndStampInOneGo) {
  // No owner: the agents switch is app-wide and unchecked; the inventory switch is checked.
  state().setSalesAgents(true);
  EXPECT_EQ(store().loadAppSetting(QStringLiteral("sales_agents")), QStringLiteral("true"));
  expectError<StateError>([&] { state().setPurchaseAddToInventory(true); },
                          QStringLiteral("Permission denied: purchase_add_to_inventory"));

  bindOwner();
  // Binding an owner grants nothing by itself, so the same call that passed without an owner is
  // now refused, with the switch's key in the message.
  expectError<StateError>([&] { state().setSalesAgents(true); },
                          QStringLiteral("Permission denied: sales_agents"));
  expectError<StateError>([&] { state().setIndependentSales(true); },
                          QStringLiteral("Permission denied: independent_sales"));
  // The refusal comes before the write, so the owner has no row at all, not even a "false".
  EXPECT_EQ(store().loadUserSetting(kOwner, QStringLiteral("sales_agents")), std::nullopt);

  // The settings right is enough for this switch; no right named after the switch is needed.
  grant({"settings.edit"});
  state().setIndependentSales(true);
  EXPECT_EQ(store().loadUserSetting(kOwner, QStringLiteral("independent_sales")),
            QStringLiteral("true"));
  EXPECT_TRUE(store().loadUserSetting(kOwner, kLocalStamp).has_value());
  EXPECT_TRUE(state().independentSalesNotifier.value());
  // The setter only queues its push, so the event loop has to run before the pushes are counted.
  processEvents();
  EXPECT_EQ(cloud.pushedSettings.size(), 1);
  EXPECT_TRUE(cloud.pushedSettings[0].independentSales);
}

// The right to update purchases opens this switch but not the settings row, so the change is
// stored without a stamp or a push.
TEST_F(SettingsTest, AnInventorySwitchWithoutTheSettingsRightIsKeptLocal) {
  bindOwner();
  grant({"purchases.update"});
  state().setPurchaseAddToInventory(true);
  EXPECT_EQ(store().loadUserSetting(kOwner, QStringLiteral("purchase_add_to_inventory")),
            QStringLiteral("true"));
  // A stamp here would make this device look newer than the cloud for a change never sent, and a
  // pull would then pass over cloud rows older than it.
  EXPECT_EQ(store().loadUserSetting(kOwner, kLocalStamp), std::nullopt);
  processEvents();
  EXPECT_TRUE(cloud.pushedSettings.isEmpty());
}

TEST_F(SettingsTest, ApplyingACloudRowStoresEveryKeyAndReloadsTheNotifiers) {
  bindOwner();
  // The row mixes JSON booleans, numbers and the text "true", and leaves some keys out; all of it
  // has to end up as the text the readers expect.
  const QJsonObject row{{QStringLiteral("app_name"), QStringLiteral("Cloud Shop")},
                        {QStringLiteral("tax_enabled"), true},
                        {QStringLiteral("tax_percentage"), 7.5},
                        {QStringLiteral("stamp_url"), QStringLiteral(" data:image/png;base64,AA ")},
                        {QStringLiteral("sales_agents"), QStringLiteral("true")},
                        {QStringLiteral("independent_sales"), true},
                        {QStringLiteral("inventory_ledger_view_mode"), QStringLiteral("summary")},
                        {QStringLiteral("default_sale_tab"), 1.0},
                        {QStringLiteral("english_font"), QStringLiteral("Roboto")},
                        {QStringLiteral("urdu_font"), QStringLiteral("Noto")}};
  state().applyRemoteSettings(row);
  // The "-" stands for a missing row, so that it can be told apart from a stored empty text.
  const auto stored = [&](const char* name) {
    return store().loadUserSetting(kOwner, QString::fromLatin1(name)).value_or(QStringLiteral("-"));
  };
  EXPECT_EQ(stored("app_name"), QStringLiteral("Cloud Shop"));
  EXPECT_EQ(stored("tax_enabled"), QStringLiteral("true"));
  EXPECT_EQ(stored("tax_percentage"), QStringLiteral("7.5"));
  // Keys missing from the row are overwritten with their defaults, here an empty text and below
  // "false", so an earlier local value doesn't outlive the cloud's row.
  EXPECT_EQ(stored("tax_registration_number"), QString());
  EXPECT_EQ(stored("stamp_url"), QStringLiteral("data:image/png;base64,AA"));
  EXPECT_EQ(stored("stamp_cloud_url"), QString());
  EXPECT_EQ(stored("purchase_add_to_inventory"), QStringLiteral("false"));
  // The cloud's inventory_ledger_view_mode is stored under ledger_view_mode, the key that wins
  // when both are present.
  EXPECT_EQ(stored("ledger_view_mode"), QStringLiteral("summary"));
  // The JSON number 1.0 is stored as "1", without a fraction, as the tab is read back as a whole
  // number.
  EXPECT_EQ(stored("default_sale_tab"), QStringLiteral("1"));
  EXPECT_EQ(stored("urdu_font"), QStringLiteral("jameel"));
  // Taking over a cloud row isn't a change made on this device, so no local stamp is written for
  // it.
  EXPECT_EQ(stored("settings_local_updated_at"), QStringLiteral("-"));
  EXPECT_EQ(state().appName(), QStringLiteral("Cloud Shop"));
  EXPECT_TRUE(state().salesAgentsNotifier.value());
  EXPECT_TRUE(state().independentSalesNotifier.value());
  EXPECT_EQ(state().ledgerViewModeNotifier.value(), LedgerViewMode::summary);
  EXPECT_EQ(state().fontSettingsNotifier.value().english, QStringLiteral("Roboto"));
  EXPECT_EQ(state().stampImagePath(), QStringLiteral("data:image/png;base64,AA"));
  // A data URL never travels as the cloud stamp.
  EXPECT_EQ(state()._resolveCloudStampUrl(), QString());
}

TEST_F(SettingsTest, StalePullAsksOnceWithinTheWindowAndTakesOnlyANewerRow) {
  bindOwner();
  store().saveUserSetting(kOwner, kLocalStamp, QStringLiteral("2026-03-01T10:00:00.000Z"));
  // The row bears exactly the local stamp's time, the edge case: equal is not newer, so its name
  // must not be stored.
  cloud.settingsRow =
      QJsonObject{{QStringLiteral("app_name"), QStringLiteral("Same Time")},
                  {QStringLiteral("updated_at"), QStringLiteral("2026-03-01T10:00:00.000Z")}};
  runTask(state().refreshSettingsFromCloudIfStale());
  // The second call falls within the default window and returns without asking the cloud, which
  // leaves the count at 1.
  runTask(state().refreshSettingsFromCloudIfStale());
  EXPECT_EQ(cloud.settingsPulls, 1);
  EXPECT_EQ(store().loadUserSetting(kOwner, QStringLiteral("app_name")), std::nullopt);

  // One second later than the stamp is enough. This time has no milliseconds, so both forms must
  // be understood.
  cloud.settingsRow->insert(QStringLiteral("updated_at"), QStringLiteral("2026-03-01T10:00:01Z"));
  // A window of 0 lets the call ask again at once. The name taken is still "Same Time", as only
  // the row's time was changed.
  runTask(state().refreshSettingsFromCloudIfStale(0));
  EXPECT_EQ(cloud.settingsPulls, 2);
  EXPECT_EQ(store().loadUserSetting(kOwner, QStringLiteral("app_name")),
            QStringLiteral("Same Time"));
}

TEST_F(SettingsTest, PushSendsTheWholeRowAndReportsFailureAsFalse) {
  // With no owner bound there is no row to send: the push reports false, and the count of 1
  // further down shows that nothing went out.
  EXPECT_FALSE(runTask(state().pushSettingsToCloud()));
  bindOwner();
  store().saveUserSetting(kOwner, QStringLiteral("stamp_url"), QStringLiteral("/tmp/stamp.png"));
  store().saveUserSetting(kOwner, QStringLiteral("ledger_view_mode"), QStringLiteral("summary"));
  EXPECT_TRUE(runTask(state().pushSettingsToCloud()));
  ASSERT_EQ(cloud.pushedSettings.size(), 1);
  EXPECT_EQ(cloud.pushedSettings[0].stampUrl, QStringLiteral("/tmp/stamp.png"));
  // The stored ledger_view_mode travels as inventoryLedgerViewMode, the reverse of the renaming
  // done when a cloud row is applied.
  EXPECT_EQ(cloud.pushedSettings[0].inventoryLedgerViewMode, QStringLiteral("summary"));
  // Settings never stored are sent with their defaults instead of empty, as the name here and the
  // key derivation below show.
  EXPECT_EQ(cloud.pushedSettings[0].appName, QStringLiteral("Quorvane"));
  EXPECT_EQ(cloud.pushedSettings[0].appLockKdf, QStringLiteral("pbkdf2-hmac-sha256"));
}

TEST_F(SettingsTest, APushTheCloudKeptANewerRowOverTakesTheCloudsCopy) {
  bindOwner();
  store().saveUserSetting(kOwner, QStringLiteral("app_name"), QStringLiteral("Mine"));
  cloud.settingsRow =
      QJsonObject{{QStringLiteral("app_name"), QStringLiteral("Cloud's")},
                  {QStringLiteral("updated_at"), QStringLiteral("2026-03-01T10:00:00.000Z")}};
  // The fake answers that it stored the pushed row, so the device keeps "Mine" and ignores the
  // other row the fake holds.
  cloud.storesSettings = true;
  EXPECT_TRUE(runTask(state().pushSettingsToCloud()));
  EXPECT_EQ(store().loadUserSetting(kOwner, QStringLiteral("app_name")), QStringLiteral("Mine"));

  // Now the fake answers that it kept its own row. The push still reports true, as the exchange
  // itself worked, and the cloud's row replaces both the stored name and the one in memory.
  cloud.storesSettings = false;
  EXPECT_TRUE(runTask(state().pushSettingsToCloud()));
  EXPECT_EQ(store().loadUserSetting(kOwner, QStringLiteral("app_name")), QStringLiteral("Cloud's"));
  EXPECT_EQ(state().appName(), QStringLiteral("Cloud's"));
}
