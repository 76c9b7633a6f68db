/*
 * Supplies the version text through one interface, taken either from the running application or
 * from a value fixed at construction.
 */
#pragma once
// The program's own version, as the build set it.

#include <QCoreApplication>
#include <QString>

class PackageInfo {
 public:
  static constexpr const char* kServiceName = "package info";
  virtual ~PackageInfo() = default;
  virtual QString version() const = 0;
};

class ApplicationPackageInfo : public PackageInfo {
 public:
  // Asked afresh at each call, so a version set on QCoreApplication later is still picked up.
  QString version() const override { return QCoreApplication::applicationVersion(); }
};

class FixedPackageInfo : public PackageInfo {
 public:
  explicit FixedPackageInfo(QString version) : version_(std::move(version)) {}
  QString version() const override { return version_; }

 private:
  QString version_;
};
