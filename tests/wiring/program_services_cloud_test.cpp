// The program's own wiring against the private backend: an owner signs in, a business record
// written through the business state reaches the cloud through the engine and the sync run, and
// the owner's other device (a fresh store) receives it, first in a full pull and then in a run
// that re-reads only the merged rows.
#include <QUuid>

#include "access_control/access_fixture.h"
#include "backend/support/cloud_backend.h"
#include "backend/support/run_task.h"
#include "services/backend/backend_client.h"
#include "services/cloud/cloud_service.h"
#include "services/sync/business_mutation_engine.h"
#include "services/sync/sync_service.h"
#include "state/app_state.h"
#include "wiring/program_services.h"

namespace {

constexpr const char* kPassword = "correct horse 42";

class ProgramServicesCloudTest : public AccessStoreTest {
 protected:
  void SetUp() override {
    AccessStoreTest::SetUp();
    AppState::resetForTests();
    startDevice();
  }
  void TearDown() override {
    stopDevice();
    AppState::resetForTests();
    AccessStoreTest::TearDown();
  }

  // What start-up does on this device: the backend client, the open store, the wired services.
  void startDevice() {
    BackendClient::initialize(CloudBackend::get().config(), SecureStore::instance());
    store().init();
    runTask(ProgramServices::wire(BackendClient::instance(), store()));
  }
  void stopDevice() {
    settle();
    runTask(DeviceSlotRealtimeService::instance().stop());
    runTask(PermissionRealtimeService::instance().stop());
    ProgramServices::resetForTests();
    CloudService::resetForTests();
    BackendClient::resetForTests();
  }
  // Another installation: a new store, secure store and device identity, nobody signed in.
  void becomeAnotherDevice() {
    stopDevice();
    AppState::resetForTests();
    resetStore();
    SecureStore::setInstance(std::make_unique<InMemorySecureStore>());
    resetAccessServices();
    startDevice();
  }

  SyncService& sync() { return ProgramServices::instance().syncService(); }
  AppState& state() { return AppState::instance(); }

  // Lets the runs that sign-in, binding and writes started finish, with their follow-ups.
  void settle() {
    if (!ProgramServices::isWired()) return;
    for (int quiet = 0; quiet < 3;) {
      ASSERT_TRUE(waitUntil([&] { return !sync().isRunning(); }, std::chrono::seconds(60)));
      waitUntil([] { return false; }, std::chrono::milliseconds(200));
      quiet = sync().isRunning() ? 0 : quiet + 1;
    }
  }
  // Signs in as the screens do: the password sign-in, then binding the business state.
  QString signIn(const QString& email) {
    const AuthUser user =
        runTask(AuthService::instance().signInWithEmailAndPassword(email, kPassword));
    state().bindUser(user.uid);
    settle();
    return user.uid;
  }

  const Purchase* heldPurchase(const QString& id) {
    for (const Purchase& p : state().purchases()) {
      if (p.purchaseId == id) return &p;
    }
    return nullptr;
  }
  bool holdsParty(const QString& id) {
    for (const Party& p : state().parties()) {
      if (p.partyId == id && !p.deleted) return true;
    }
    return false;
  }
};

TEST_F(ProgramServicesCloudTest, APurchaseSavedOnOneDeviceReachesTheOwnersOtherDevice) {
  const QString email = CloudBackend::get().addOwner(QString::fromLatin1(kPassword));
  const QString owner = signIn(email);
  // Row keys are global in the cloud: a second run on the same backend needs keys of its own.
  const QString suffix = QUuid::createUuid().toString(QUuid::WithoutBraces);
  const QString purchaseId = QStringLiteral("pu-") + suffix;
  const QString partyId = QStringLiteral("p-") + suffix;
  const QString laterPartyId = QStringLiteral("p-later-") + suffix;
  ASSERT_TRUE(waitUntil(
      [] { return DeviceSlotService::instance().currentState() == DeviceSlotState::active(); }));

  Purchase purchase{
      .purchaseId = purchaseId, .partyName = QStringLiteral("Mills"), .partyId = partyId};
  purchase.lines = {PurchaseLine({.lineId = QStringLiteral("l1"),
                                  .product = QStringLiteral("Bolt"),
                                  .quantity = 2,
                                  .price = 30})};
  state().addPurchase(purchase);
  // The engine recorded the command; the sync run it started sends it.
  ASSERT_TRUE(heldPurchase(purchaseId));
  settle();
  ASSERT_TRUE(runTask(sync().sync(owner), std::chrono::seconds(60)));
  store().setScope(owner);
  // The command the engine recorded was replayed to the cloud and marked synced.
  EXPECT_TRUE(store().loadOpenBusinessMutations().isEmpty());
  EXPECT_EQ(store().countBusinessMutations(BusinessMutationStatus::synced), 1);
  EXPECT_EQ(ProgramServices::instance().engine().outboxStatus().pendingCount(), 0);
  QStringList inCloud;
  for (const Purchase& p :
       runTask(CloudService::instance().pullPurchases(owner, SyncService::_epoch())).records) {
    inCloud << p.purchaseId;
  }
  EXPECT_EQ(inCloud, QStringList{purchaseId});

  runTask(AuthService::instance().signOut());
  state().unbindUser();
  becomeAnotherDevice();
  ASSERT_TRUE(state().purchases().isEmpty());

  // The first run of the other device pulls the whole book and reloads the working set.
  EXPECT_EQ(signIn(email), owner);
  const Purchase* arrived = heldPurchase(purchaseId);
  ASSERT_TRUE(arrived);
  ASSERT_EQ(arrived->lines.size(), 1);
  EXPECT_EQ(arrived->lines[0].quantity, 2);
  EXPECT_TRUE(holdsParty(partyId));
  EXPECT_EQ(state().partyBalance(partyId), 60);

  // A later change made elsewhere comes in with a later run.
  InMemorySecureStore elsewhereSecrets;
  BackendClient elsewhere(CloudBackend::get().config(), elsewhereSecrets);
  runTask(elsewhere.auth().signInWithPassword(email, QString::fromLatin1(kPassword)));
  CloudService elsewhereCloud(elsewhere, AuthService::instance());
  const DateTime now = DateTime::now();
  runTask(elsewhereCloud.pushParties({Party{.partyId = laterPartyId,
                                            .ownerUid = owner,
                                            .name = QStringLiteral("Later Traders"),
                                            .createdAt = now,
                                            .updatedAt = now}}));
  const qint64 partiesBefore = state().partyListVersion.value();
  ASSERT_TRUE(runTask(sync().sync(owner), std::chrono::seconds(60)));
  EXPECT_TRUE(holdsParty(laterPartyId));
  EXPECT_TRUE(heldPurchase(purchaseId));
  EXPECT_GT(state().partyListVersion.value(), partiesBefore);
  runTask(AuthService::instance().signOut());
}

}  // namespace
