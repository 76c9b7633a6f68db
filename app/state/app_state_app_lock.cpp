// The app-lock settings: stored per owner, exchanged with the cloud row by their change time.
#include <QLoggingCategory>
#include <cmath>

#include "core/detached.h"
#include "services/cloud/session_view.h"
#include "services/cloud/sync_log.h"
#include "services/local_storage_service.h"
#include "state/app_state.h"

namespace {
// Stamped by _storeAppLockSettings only when the caller marks a local change; settings taken from
// a cloud row leave it untouched.
const QString kLocalUpdatedAt = QStringLiteral("settings_local_updated_at");
// A derivation count outside this range is a broken or hostile row: applying it would make an
// unlock fail or hang.
constexpr qint64 kMinIterations = 1;
constexpr qint64 kMaxIterations = 10000000;

// Trimmed text; missing or empty reads as absent, as the local store reads it.
std::optional<QString> trimmedText(const QJsonValue& value) {
  if (!value.isString()) return std::nullopt;
  const QString text = value.toString().trimmed();
  if (text.isEmpty()) return std::nullopt;
  return text;
}

// Holds a bare pointer across the await, so the AppState has to stay alive until the detached push
// has finished.
QCoro::Task<> pushDetached(AppState* state) { co_await state->pushSettingsToCloud(); }
}  // namespace

// Rebuilds the settings from separate text entries, each with its own fallback, so one missing or
// unreadable entry doesn't spoil the rest. Nothing is published here; loadAppLockSettings does
// that.
AppLockSettings AppState::getAppLockSettings() {
  const QString owner = _ownerUidOrEmpty();
  if (owner.isEmpty()) return AppLockSettings::disabled();
  LocalStorageService& store = storage();
  const auto read = [&](const char* name) {
    return store.loadUserSetting(owner, QString::fromLatin1(name));
  };
  // Absent verifiers are stored as empty text; they read back as absent.
  const auto readVerifier = [&](const char* name) -> std::optional<QString> {
    std::optional<QString> value = read(name);
    if (value && value->isEmpty()) return std::nullopt;
    return value;
  };
  AppLockSettings settings;
  // Only the exact text "true" turns the lock on. An absent entry compares unequal to it and so
  // reads as off.
  settings.enabled = read("app_lock_enabled") == QStringLiteral("true");
  settings.timeout = AppLockTimeoutOptionX::fromStorage(read("app_lock_timeout"));
  settings.hash = readVerifier("app_lock_hash");
  settings.salt = readVerifier("app_lock_salt");
  settings.kdf = read("app_lock_kdf").value_or(QString::fromLatin1(kAppLockKdf));
  bool ok = false;
  // Empty text fails the conversion, so a missing count and a garbled one both end at the default.
  const qint64 iterations = read("app_lock_iterations").value_or(QString()).toLongLong(&ok);
  settings.iterations = ok ? iterations : kAppLockDefaultIterations;
  const std::optional<DateTime> changed =
      DateTime::parse(read("app_lock_updated_at").value_or(QString()));
  // Left unset when the stored time is missing or doesn't parse; _remoteAppLockToApply then lets
  // any dated cloud row win.
  if (changed) settings.updatedAt = changed->toUtc();
  settings.recoveryHash = readVerifier("app_lock_recovery_hash");
  settings.recoverySalt = readVerifier("app_lock_recovery_salt");
  // Needs settings.iterations already filled in, because the recovery count is compared with it.
  settings.recoveryIterations =
      _ownRecoveryCount(read("app_lock_recovery_iterations"), settings.iterations);
  // A lock with no credential to check against could not be opened, so it reads as off. The stored
  // "true" stays as it is.
  if (settings.enabled && !settings.hasCredentialVerifier()) settings.enabled = false;
  return settings;
}

// Gives a recovery count only when it differs from the main one. With iterations at 200000, stored
// "150000" gives 150000, while "200000", empty or unreadable text gives nothing.
std::optional<qint64> AppState::_ownRecoveryCount(const std::optional<QString>& stored,
                                                  qint64 iterations) {
  bool ok = false;
  const qint64 count = stored.value_or(QString()).toLongLong(&ok);
  if (!ok || count == iterations) return std::nullopt;
  return count;
}

AppLockSettings AppState::loadAppLockSettings() {
  AppLockSettings settings = getAppLockSettings();
  appLockSettingsNotifier.setValue(settings);
  return settings;
}

// Writes all entries for the owner and returns the settings with the time and recovery count as
// stored. It doesn't touch the notifier, so callers publish the returned value, not the one they
// passed in.
AppLockSettings AppState::_storeAppLockSettings(const QString& owner,
                                                const AppLockSettings& settings,
                                                bool markLocalChange) {
  // A time already in the settings is kept, which lets a cloud row retain its own change time. A
  // local edit therefore has to clear or renew the old time to count as newer than the cloud.
  const DateTime changedAt = settings.updatedAt ? *settings.updatedAt : now().toUtc();
  LocalStorageService& store = storage();
  const auto put = [&](const char* name, const QString& value) {
    store.saveUserSetting(owner, QString::fromLatin1(name), value);
  };
  // Hash, salt, derivation method and count only work as a set, so they are written in one
  // transaction; a half-written mix would reject the right PIN.
  store.runInTransaction([&] {
    put("app_lock_enabled", settings.enabled ? QStringLiteral("true") : QStringLiteral("false"));
    put("app_lock_timeout", AppLockTimeoutOptionX::storageText(settings.timeout));
    put("app_lock_hash", settings.hash.value_or(QString()));
    put("app_lock_salt", settings.salt.value_or(QString()));
    put("app_lock_kdf", settings.kdf);
    put("app_lock_iterations", QString::number(settings.iterations));
    put("app_lock_updated_at", changedAt.toIso8601());
    put("app_lock_recovery_hash", settings.recoveryHash.value_or(QString()));
    put("app_lock_recovery_salt", settings.recoverySalt.value_or(QString()));
    // Written with every recovery verifier, so a later change of the PIN count leaves the
    // recovery code's own count in place.
    put("app_lock_recovery_iterations", settings.hasRecoveryVerifier()
                                            ? QString::number(settings.recoveryIterationCount())
                                            : QString());
    if (markLocalChange) store.saveUserSetting(owner, kLocalUpdatedAt, now().toUtc().toIso8601());
  });
  AppLockSettings stored = settings;
  stored.updatedAt = changedAt;
  // Passes through the same helper as getAppLockSettings, so the published value agrees with a
  // later read: a count equal to the main one is dropped.
  stored.recoveryIterations =
      settings.hasRecoveryVerifier()
          ? _ownRecoveryCount(QString::number(settings.recoveryIterationCount()),
                              settings.iterations)
          : std::nullopt;
  return stored;
}

// Stores first, then publishes, then pushes if asked. Without an owner none of the three happens.
void AppState::_persistAppLockSettings(const AppLockSettings& settings, bool markLocalChange,
                                       bool pushToCloud) {
  const QString owner = _ownerUidOrEmpty();
  if (owner.isEmpty()) return;
  appLockSettingsNotifier.setValue(_storeAppLockSettings(owner, settings, markLocalChange));
  if (!pushToCloud) return;
  scheduleSyncAfterSave();
  // Runs on its own: the caller gets control back without waiting for the push or learning its
  // result.
  startDetached(pushDetached(this), QStringLiteral("settings push"));
}

// Decides whether a cloud row replaces the local settings; nothing returned means the local ones
// stand. A row without a readable change time is never applied.
std::optional<AppLockSettings> AppState::_remoteAppLockToApply(const QJsonObject& row) {
  const std::optional<DateTime> remote =
      _parseRemoteDate(row.value(QStringLiteral("app_lock_updated_at")));
  if (!remote) return std::nullopt;
  const AppLockSettings local = getAppLockSettings();
  // Only a strictly later time wins. Against a local 10:00, a row from 10:00 is ignored and one
  // from 10:01 goes on to the next check.
  if (local.updatedAt && !(*remote > *local.updatedAt)) return std::nullopt;
  AppLockSettings settings = _appLockSettingsFromRemote(row, remote);
  // The count matters only for deriving a hash, so a row carrying neither hash skips the range
  // check.
  const bool carriesVerifier = (settings.hash && !settings.hash->isEmpty()) ||
                               (settings.recoveryHash && !settings.recoveryHash->isEmpty());
  if (carriesVerifier &&
      (settings.iterations < kMinIterations || settings.iterations > kMaxIterations)) {
    qCWarning(syncLog) << "cloud app-lock settings ignored: iteration count" << settings.iterations
                       << "is out of range";
    return std::nullopt;
  }
  return settings;
}

void AppState::applyRemoteAppLockSettingsIfNewer(const QJsonObject& row) {
  const QString owner = _ownerUidOrEmpty();
  if (owner.isEmpty()) return;
  const std::optional<AppLockSettings> settings = _remoteAppLockToApply(row);
  if (!settings) return;
  // Passing false keeps a change that came from the cloud from being stamped as a local one, and
  // no push is scheduled that would send it straight back.
  appLockSettingsNotifier.setValue(_storeAppLockSettings(owner, *settings, false));
}

AppLockSettings AppState::_appLockSettingsFromRemote(const QJsonObject& row,
                                                     const std::optional<DateTime>& changedAt) {
  AppLockSettings settings;
  const QJsonValue enabled = row.value(QStringLiteral("app_lock_enabled"));
  // Accepts a JSON boolean or the text "true"; anything else, such as the number 1, reads as off.
  settings.enabled =
      enabled.toBool(false) || (enabled.isString() && enabled.toString() == QStringLiteral("true"));
  settings.timeout = AppLockTimeoutOptionX::fromStorage(
      row.value(QStringLiteral("app_lock_timeout")).isString()
          ? std::optional<QString>(row.value(QStringLiteral("app_lock_timeout")).toString())
          : std::nullopt);
  const QJsonValue iterations = row.value(QStringLiteral("app_lock_iterations"));
  settings.iterations = kAppLockDefaultIterations;
  if (iterations.isDouble()) {
    // Fractions are cut off, so 150000.9 becomes 150000. The size test has to precede the cast,
    // since converting a double that doesn't fit is undefined behaviour.
    const double whole = std::trunc(iterations.toDouble());
    // Beyond what a 64-bit count holds reads as 0, which the range check refuses.
    settings.iterations = std::fabs(whole) < 9.0e18 ? static_cast<qint64>(whole) : 0;
  } else if (iterations.isString()) {
    bool ok = false;
    const qint64 parsed = iterations.toString().trimmed().toLongLong(&ok);
    // Text that isn't a number keeps the default, whereas "0" is taken literally and left to the
    // range check.
    if (ok) settings.iterations = parsed;
  }
  settings.hash = trimmedText(row.value(QStringLiteral("app_lock_hash")));
  settings.salt = trimmedText(row.value(QStringLiteral("app_lock_salt")));
  settings.recoveryHash = trimmedText(row.value(QStringLiteral("app_lock_recovery_hash")));
  settings.recoverySalt = trimmedText(row.value(QStringLiteral("app_lock_recovery_salt")));
  const std::optional<QString> kdf = trimmedText(row.value(QStringLiteral("app_lock_kdf")));
  settings.kdf = kdf && !kdf->isEmpty() ? *kdf : QString::fromLatin1(kAppLockKdf);
  settings.updatedAt = changedAt;
  if (settings.enabled && !settings.hasCredentialVerifier()) settings.enabled = false;
  return settings;
}

// Takes in a newer cloud row before a push, so that the push doesn't overwrite it with older local
// settings.
QCoro::Task<AppLockSettings> AppState::resolveAppLockSettingsForPush() {
  AppLockSettings local = getAppLockSettings();
  const QString owner = _ownerUidOrEmpty();
  const bool qr = ports_.session && ports_.session->isQRUser();
  if (owner.isEmpty() || isOfflineMode_ || qr || !ports_.cloud) co_return local;
  try {
    const std::optional<QJsonObject> row = co_await ports_.cloud->pullSettings(owner);
    if (!row) co_return local;
    const std::optional<DateTime> remote =
        _parseRemoteDate(row->value(QStringLiteral("app_lock_updated_at")));
    if (remote && (!local.updatedAt || *remote > *local.updatedAt)) {
      applyRemoteAppLockSettingsIfNewer(*row);
      // Read again instead of assumed, because the row may still have been refused for its
      // iteration count; the local settings then come back unchanged.
      local = getAppLockSettings();
    }
  } catch (const std::exception& error) {
    // A failed pull is only logged, and the caller still gets the local settings to push.
    qCWarning(syncLog) << "app-lock settings pull before push failed:" << error.what();
  }
  co_return local;
}

// Anything but text is parsed as an empty string. Results are in UTC, like the local times they
// are compared with.
std::optional<DateTime> AppState::_parseRemoteDate(const QJsonValue& value) {
  const std::optional<DateTime> parsed =
      DateTime::parse(value.isString() ? value.toString() : QString());
  if (!parsed) return std::nullopt;
  return parsed->toUtc();
}

// Read per owner from local storage alone. A missing or unreadable attempt count becomes 0, and a
// missing or unreadable cooldown time leaves cooldownUntil unset.
AppLockFailureState AppState::loadAppLockFailureState() {
  const QString owner = _ownerUidOrEmpty();
  if (owner.isEmpty()) return {};
  AppLockFailureState state;
  bool ok = false;
  const qint64 attempts = storage()
                              .loadUserSetting(owner, QStringLiteral("app_lock_failed_attempts"))
                              .value_or(QString())
                              .toLongLong(&ok);
  state.failedAttempts = ok ? attempts : 0;
  const std::optional<DateTime> until =
      DateTime::parse(storage()
                          .loadUserSetting(owner, QStringLiteral("app_lock_cooldown_until"))
                          .value_or(QString()));
  if (until) state.cooldownUntil = until->toUtc();
  return state;
}
