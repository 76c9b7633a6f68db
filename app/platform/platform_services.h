#pragma once
// The registry of platform services. The host registers each service once, in a fixed order,
// before start-up runs; start-up and screens look them up by interface and fail with a clear
// StateError when the host left one out.

#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <typeindex>

#include "core/errors.h"

class PlatformServices {
 public:
  static PlatformServices& instance();
  static void resetForTests();
  // Frees every registered service at the program's end, leaving an empty registry.
  static void release();

  // Keeps the service and records its interface name in the registration order.
  template <class Interface>
  void registerService(std::unique_ptr<Interface> service) {
    services_[std::type_index(typeid(Interface))] = std::shared_ptr<void>(
        service.release(), [](void* p) { delete static_cast<Interface*>(p); });
    order_.append(QString::fromLatin1(Interface::kServiceName));
  }

  // For a service that keeps its own process-wide instance; the registry does not own it.
  template <class Interface>
  void registerExternal(Interface& service) {
    services_[std::type_index(typeid(Interface))] = std::shared_ptr<void>(&service, [](void*) {});
    order_.append(QString::fromLatin1(Interface::kServiceName));
  }

  template <class Interface>
  bool has() const {
    return services_.count(std::type_index(typeid(Interface))) > 0;
  }

  // Raises a StateError naming the service when the host did not register it.
  template <class Interface>
  Interface& get() const {
    const auto found = services_.find(std::type_index(typeid(Interface)));
    if (found == services_.end()) {
      throw StateError(QStringLiteral("The platform service \"%1\" is not registered.")
                           .arg(QString::fromLatin1(Interface::kServiceName)));
    }
    return *static_cast<Interface*>(found->second.get());
  }

  // Interface names in the order they were registered.
  const QStringList& registrationOrder() const { return order_; }

 private:
  std::map<std::type_index, std::shared_ptr<void>> services_;
  QStringList order_;
};
