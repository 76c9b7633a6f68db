#pragma once
// The sales screens with a code-login (staff) session on the owner's data, and the way back to
// the owner's own session.
#include "access_control/application/auth_service.h"
#include "sales/sales_screens_fixture.h"
#include "services/mutation_actor_context.h"

class SalesStaffTest : public SalesScreensTest {
 protected:
  void TearDown() override {
    actorBinding_.reset();
    SalesScreensTest::TearDown();
    AuthService::resetForTests();
  }
  // The owner's stock and customer first, then the staff session on the same data. The
  // program's mutation engine names the acting user around each write, which stamps who
  // created a sale; the test engine does not, so the staff member is bound as the actor here.
  void signInStaff() {
    bindStaff();
    AuthService::instance().setUserForQRLogin(AuthUser{.uid = kStaff}, kOwner, QString(), kStaff);
    state().refreshLocalState();
    processEvents();
    actor_ = std::make_unique<MutationActorContext>(kStaff, QStringLiteral("device-7"),
                                                    QStringLiteral("Counter tablet"));
    actorBinding_ = std::make_unique<MutationActorContext::Binding>(*actor_);
  }
  // Back to the owner's own device: no code login and no staff member acting.
  void signInOwner() {
    actorBinding_.reset();
    actor_.reset();
    AuthService::resetForTests();
    bindOwner();
    state().refreshLocalState();
    processEvents();
  }
  QList<double> batchRemainders() {
    QList<double> left;
    for (const StockBatch& batch : state().stockBatches()) left << batch.remainingQuantity;
    return left;
  }
  void fillRow(SaleCartCard* card, const QString& item, const QString& qty) {
    type(fields(card, "itemField")[0], item);
    type(fields(card, "qtyField")[0], qty);
    type(fields(card, "rateField")[0], QStringLiteral("50"));
  }
  SaleCartCard* cardOf(SaleFormPage* page, const SaleCardState* state) {
    return qobject_cast<SaleCartCard*>(page->cardWidgetFor(state));
  }

  std::unique_ptr<MutationActorContext> actor_;
  std::unique_ptr<MutationActorContext::Binding> actorBinding_;
};
