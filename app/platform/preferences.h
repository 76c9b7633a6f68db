/*
 * Reads and writes single settings by key through one interface, backed either by QSettings or by
 * a hash that is gone with its object. In both, a key that was never set gives the caller's
 * fallback.
 */
#pragma once
// Key-value preferences of the desktop user (window geometry, backend address).

#include <QHash>
#include <QSettings>
#include <QString>
#include <QVariant>

class Preferences {
 public:
  static constexpr const char* kServiceName = "preferences";
  virtual ~Preferences() = default;
  virtual QVariant value(const QString& key, const QVariant& fallback = {}) const = 0;
  virtual void setValue(const QString& key, const QVariant& value) = 0;
};

// QSettings of the organisation and application, the file BackendConfig::fromSettings reads.
class SettingsPreferences : public Preferences {
 public:
  // The default for `fallback` is declared on the interface alone, so a call through this type
  // must pass one.
  QVariant value(const QString& key, const QVariant& fallback) const override {
    return settings_.value(key, fallback);
  }
  void setValue(const QString& key, const QVariant& value) override {
    settings_.setValue(key, value);
  }

 private:
  // Default-constructed, so the organisation and application names must be set before this object
  // is created.
  QSettings settings_;
};

class InMemoryPreferences : public Preferences {
 public:
  QVariant value(const QString& key, const QVariant& fallback) const override {
    return values_.value(key, fallback);
  }
  void setValue(const QString& key, const QVariant& value) override { values_[key] = value; }

 private:
  QHash<QString, QVariant> values_;
};
