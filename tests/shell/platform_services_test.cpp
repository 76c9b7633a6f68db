#include <gtest/gtest.h>

#include "core/errors.h"
#include "platform/connectivity.h"
#include "platform/deep_links.h"
#include "platform/package_info.h"
#include "platform/platform_services.h"

namespace {

TEST(PlatformServicesRegistry, RefusesAMissingServiceByName) {
  PlatformServices::resetForTests();
  auto& services = PlatformServices::instance();
  services.registerService<PackageInfo>(std::make_unique<FixedPackageInfo>(QStringLiteral("9.9")));
  EXPECT_EQ(services.get<PackageInfo>().version(), QStringLiteral("9.9"));
  try {
    services.get<Connectivity>();
    FAIL() << "a missing service must raise";
  } catch (const StateError& e) {
    EXPECT_TRUE(e.message().contains(QStringLiteral("connectivity")));
  }
  PlatformServices::resetForTests();
}

TEST(DeepLinksService, KeepsOnlyOurLinks) {
  DeepLinks links;
  QList<QUrl> announced;
  QObject::connect(&links, &DeepLinks::linkReceived,
                   [&](const QUrl& url) { announced.append(url); });
  links.deliverArguments({QStringLiteral("quorvane://login?code=1"), QStringLiteral("/tmp/file"),
                          QStringLiteral("https://example.org"), QStringLiteral("quorvane:open")});
  ASSERT_EQ(announced.size(), 2);
  EXPECT_EQ(announced[0].scheme(), QStringLiteral("quorvane"));
  EXPECT_EQ(links.received(), announced);
}

}  // namespace
