#pragma once
// Two programs against the private backend: the owner's program in the test's process and a staff
// device's program in a second process with its own data folder, and the steps both share.

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <memory>

#include "access_control/application/auth_service.h"
#include "access_control/application/permission_service.h"
#include "access_control/end_to_end/program_on_screen.h"
#include "access_control/end_to_end/staff_code.h"
#include "access_control/end_to_end/staff_device_process.h"
#include "backend/support/cloud_backend.h"
#include "services/backend/backend_client.h"
#include "state/app_state.h"
#include "widgets/navigator.h"

inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

namespace two_programs {

inline constexpr const char* kPassword = "correct horse 42";
inline const QString kCustomer = QStringLiteral("Ali Traders");
inline const QString kItem = QStringLiteral("Rice");

// A role of the owner's and a one-time code for it; a role without permission rows is read by
// its name ("Manager").
inline QString publishCode(const QString& ownerUid, const QString& roleName,
                           const QStringList& rights) {
  return publishStaffCode(BackendClient::instance(), ownerUid, roleName, rights);
}

class AccessEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    const CloudBackend& backend = CloudBackend::get();
    qputenv("QUORVANE_BACKEND_URL", backend.url.toUtf8());
    qputenv("QUORVANE_BACKEND_CLIENT_KEY", backend.clientKey.toUtf8());
    qputenv("QUORVANE_BACKEND_CA_FILE", backend.caFile.toUtf8());
    staff_ = std::make_unique<StaffDeviceProcess>(backend.url, backend.clientKey);
  }
  void TearDown() override { staff_.reset(); }

  // One step of the staff device; its answer, or a failure naming what went wrong there.
  QJsonObject staffStep(const QJsonObject& step) {
    const QJsonObject answer = staff_->step(step);
    if (!answer.value(QLatin1String("ok")).toBool()) {
      ADD_FAILURE() << "staff device, step " << step.value("step").toString().toStdString() << ": "
                    << answer.value("error").toString().toStdString() << "\n"
                    << staff_->errorOutput().toStdString();
    }
    return answer;
  }

  // Back to the home page, then the header button with that name.
  void fromHome(const QString& headerButton) {
    while (owner_.navigator().routes().size() > 1) {
      owner_.navigator().maybePop();
      owner_.settle();
    }
    owner_.click(owner_.find<QWidget>(headerButton));
  }
  // Home, its sync button, and every run that starts from it ended.
  void syncFromHome() {
    fromHome(QStringLiteral("syncButton"));
    ASSERT_TRUE(ProgramOnScreen::waitForSyncsToEnd());
  }
  // Settings, Access Control, then the hub's card with that title.
  void openAccessCard(const QString& title) {
    fromHome(QStringLiteral("settingsButton"));
    owner_.click(owner_.find<QPushButton>(QStringLiteral("manageAccessControl")));
    ASSERT_TRUE(owner_.waitFor([&] { return owner_.button(title) != nullptr; }))
        << "no " << title.toStdString();
    owner_.click(owner_.button(title));
  }
  // The owner signs in on the home page's login card and waits for the first sync.
  void signInOwner(const QString& email) {
    auto* emailField = owner_.find<QLineEdit>(QStringLiteral("loginEmail"));
    ASSERT_NE(emailField, nullptr);
    QTest::keyClicks(emailField, email);
    QTest::keyClicks(owner_.find<QLineEdit>(QStringLiteral("loginPassword")),
                     QString::fromLatin1(kPassword));
    owner_.click(owner_.find<QPushButton>(QStringLiteral("loginButton")));
    ASSERT_TRUE(owner_.waitFor(
        [] { return PermissionService::instance().hasPermission("admin.manage_users"); },
        std::chrono::seconds(60)))
        << owner_.snackText().toStdString();
    ASSERT_TRUE(ProgramOnScreen::waitForSyncsToEnd());
  }
  // The business the staff device sells from: customer Ali Traders and 10 Rice at 40 (sold at
  // 80), sent.
  void stockTheBusiness() {
    AppState& state = AppState::instance();
    state.addCustomer(kCustomer, QStringLiteral("0300"), std::nullopt);
    state.addOrUpdateItemFromPurchase(QStringLiteral("Bag"), state.now(), QStringLiteral("l1"),
                                      kItem, 40, QStringLiteral("pur-l1"), 10, 80);
    ASSERT_NO_FATAL_FAILURE(syncFromHome());
  }
  QSet<QString> ownerSaleIds() const {
    QSet<QString> ids;
    for (const Sale& sale : AppState::instance().sales()) ids.insert(sale.saleId);
    return ids;
  }

  ProgramOnScreen owner_;
  std::unique_ptr<StaffDeviceProcess> staff_;
};

}  // namespace two_programs
