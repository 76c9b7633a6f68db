/*
 * Runs the tests under a QCoreApplication, which Qt's event loops and sockets need, and registers
 * one environment around the whole run.
 */
#include <gtest/gtest.h>
#include <QCoreApplication>

#include "cloud_test_env.h"

namespace {

class BackendEnvironment : public testing::Environment {
 public:
  void SetUp() override { cloudtest::Backend::start(); }
  void TearDown() override { cloudtest::Backend::stop(); }
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  testing::AddGlobalTestEnvironment(new BackendEnvironment);
  return RUN_ALL_TESTS();
}
