#pragma once
// What the operating system tells about this computer: its name and the platform text the
// cloud's device list shows.

#include <QString>
#include <memory>

class DeviceInfo {
 public:
  static constexpr const char* kServiceName = "device info";
  virtual ~DeviceInfo() = default;

  // The computer's network host name; may be empty or a placeholder when the probe fails.
  virtual QString machineName() const = 0;
  // The kernel type as Qt reports it: "linux", "darwin", "winnt", …
  virtual QString kernelType() const = 0;

  // "linux", "macos" or "windows"; any other kernel keeps its own name.
  QString platform() const;
  static QString platformForKernel(const QString& kernelType);

  // The process-wide probe: the system one unless start-up or a test set another.
  static DeviceInfo& instance();
  static void setInstance(std::unique_ptr<DeviceInfo> info);
};

class SystemDeviceInfo : public DeviceInfo {
 public:
  QString machineName() const override;
  QString kernelType() const override;
};

// Test double with fixed answers.
class FixedDeviceInfo : public DeviceInfo {
 public:
  FixedDeviceInfo(QString name, QString kernel = QStringLiteral("linux"))
      : name_(std::move(name)), kernel_(std::move(kernel)) {}
  QString machineName() const override { return name_; }
  QString kernelType() const override { return kernel_; }
  void setMachineName(QString name) { name_ = std::move(name); }

 private:
  QString name_;
  QString kernel_;
};
