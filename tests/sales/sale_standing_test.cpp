// A staff device's sales that the shop never recorded: refused by the cloud, or left unsent by a
// user whose access ended. They hold back no stock, count in no total or recent activity, say so
// on their card and print no receipt; a sale still on its way keeps holding its stock. And a sale
// that is final offers no Edit, while a refused save puts its card back to the stored sale.
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QToolButton>

#include "access_control/presentation/widgets/unsent_changes_dialog.h"
#include "core/detached.h"
#include "pages/sales/sale_form_entries_model.h"
#include "sales/sales_staff_fixture.h"
#include "services/sync/business_mutation_payloads.h"
#include "state/unsent_changes.h"
#include "viewmodels/sale_row.h"

namespace {

class SaleStandingTest : public SalesStaffTest {
 protected:
  Sale staffSale(const Customer& c, qint64 receiptNo, double quantity) {
    Sale sale{.receiptNo = receiptNo, .date = clock.current, .customerName = c.name};
    sale.customerId = c.customerId;
    sale.lines = {SaleLine{.itemName = QStringLiteral("Rice"),
                           .quantity = quantity,
                           .rate = 80,
                           .isSaved = true,
                           .dateTime = clock.current}};
    state().addSale(sale);
    return sale;
  }
  // The outbox row the device keeps for a sale save, as the engine and the sync run leave it.
  void keepRow(const Sale& sale, BusinessMutationStatus status, const QString& actor, bool sent) {
    BusinessMutationOutbox row;
    row.actorUid = actor;
    row.commandType = QStringLiteral("sale.save");
    row.payloadJson = QString::fromUtf8(
        QJsonDocument(QJsonObject{{"operation", "create"}, {"sale_id", sale.saleId}})
            .toJson(QJsonDocument::Compact));
    row.status = status;
    if (status == BusinessMutationStatus::conflicted) row.errorMessage = "insufficient_stock";
    if (sent) row.lastAttemptAt = DateTime::now();
    store().setScope(kOwner);
    store().upsertBusinessMutation(row);
  }
};

TEST_F(SaleStandingTest, SalesTheShopNeverRecordedHoldNoStockAndCountNowhere) {
  stock(QStringLiteral("Rice"), 50, 40, QStringLiteral("l1"));
  const Customer ali = customer(QStringLiteral("Ali"));
  signInStaff();
  const struct {
    const char* name;
    BusinessMutationStatus status;
    QString actor;
    bool sent;
    double quantity;
    SaleStanding standing;
    QString savedText;
  } cases[] = {
      {"refused by the cloud", BusinessMutationStatus::conflicted, kStaff, true, 20,
       SaleStanding::notAccepted, QStringLiteral("Not accepted by the shop")},
      {"left unsent by an ended user", BusinessMutationStatus::pending, QStringLiteral("qr_old"),
       false, 7, SaleStanding::notSent, QStringLiteral("Not sent")},
      {"refused by the cloud, made by an ended user", BusinessMutationStatus::conflicted,
       QStringLiteral("qr_old"), true, 5, SaleStanding::notAccepted,
       QStringLiteral("Not accepted by the shop")},
      {"waiting to be sent by this user", BusinessMutationStatus::pending, kStaff, false, 3,
       SaleStanding::recorded, QStringLiteral("(saved)")},
      {"refused by this device itself (an older version kept the row)",
       BusinessMutationStatus::conflicted, kStaff, false, 2, SaleStanding::recorded,
       QStringLiteral("(saved)")},
  };
  QList<Sale> sales;
  qint64 receipt = 0;
  for (const auto& c : cases) sales << staffSale(ali, ++receipt, c.quantity);
  for (qsizetype i = 0; i < sales.size(); ++i) {
    keepRow(sales[i], cases[i].status, cases[i].actor, cases[i].sent);
  }
  state().noteOutboxChanged();

  double held = 0;
  double total = 0;
  QSet<QString> shownSales;
  const ActivityIndex& activity = state().activityIndex();
  for (const ActivityRecordTime& entry : activity.sales) {
    shownSales.insert(state().sales()[entry.record].saleId);
  }
  SaleFormPage* page = openForm(ali);
  for (qsizetype i = 0; i < sales.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const bool recorded = cases[i].standing == SaleStanding::recorded;
    EXPECT_EQ(state().saleStanding(sales[i]), cases[i].standing);
    EXPECT_EQ(shownSales.contains(sales[i].saleId), recorded) << "recent activity";
    const QModelIndex card = rowOf(page, sales[i].receiptNo);
    ASSERT_TRUE(card.isValid());
    EXPECT_EQ(card.data(SaleFormEntriesModel::SavedRole).toString(), cases[i].savedText);
    EXPECT_EQ(card.data(SaleFormEntriesModel::ReceiptOfferedRole).toBool(), recorded);
    if (recorded) {
      held += cases[i].quantity;
      total += cases[i].quantity * 80;
    }
  }
  EXPECT_EQ(state().reservedQuantityForPendingSales(QStringLiteral("Rice")), held);
  EXPECT_EQ(state().buildOverviewSnapshot(QStringLiteral("all_time")).totalSales, total);
  // The home strip's count, read by index, is what the list of changes left by others holds:
  // the ended user's open and refused rows.
  EXPECT_EQ(UnsentChanges::leftByOthers().size(), 2);
  EXPECT_EQ(UnsentChanges::countLeftByOthers(), 2);
  EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("totalAmount"))->text(), fixedText(total))
      << "the sales page's Total Amount";

  // The unfolded card of a refused sale offers no receipt either.
  const SaleCardState* refused = nullptr;
  for (const SaleCardHandle& card : page->cards()) {
    if (card->sale.saleId == sales[0].saleId) refused = card.get();
  }
  ASSERT_NE(refused, nullptr);
  page->toggleExpanded(refused);
  processEvents();
  EXPECT_EQ(cardOf(page, refused)->findChild<QPushButton*>("receiptButton"), nullptr);
}

TEST_F(SaleStandingTest, AFinalSaleOffersNoEditAndARefusedSavePutsTheCardBack) {
  stock(QStringLiteral("Rice"), 50, 40, QStringLiteral("l1"));
  const Customer ali = customer(QStringLiteral("Ali"));
  signInStaff();
  const Sale sale = staffSale(ali, 1, 4);
  SaleFormPage* page = openForm(ali);
  const SaleCardState* own = nullptr;
  for (const SaleCardHandle& card : page->cards()) {
    if (card->sale.saleId == sale.saleId) own = card.get();
  }
  ASSERT_NE(own, nullptr);
  page->toggleExpanded(own);
  processEvents();
  cardOf(page, own)->saveEditButton()->click();  // "Edit" while the sale is pending
  processEvents();
  ASSERT_TRUE(own->editing);
  fillRow(cardOf(page, own), QStringLiteral("Rice"), QStringLiteral("9"));

  // Meanwhile the cloud applied the sale's stock: the save is refused, and the card goes back
  // to the stored quantity instead of keeping a change that cannot be saved.
  Sale applied = state().sales()[0];
  applied.cloudStockApplied = true;
  store().setScope(kOwner);
  store().upsertSale(applied);
  state().refreshLocalState();
  processEvents();
  cardOf(page, own)->saveEditButton()->click();  // "Save Sale"
  processEvents();
  EXPECT_EQ(snackText(), QStringLiteral("This sale is already final and cannot be edited."));
  EXPECT_FALSE(own->editing);
  EXPECT_FALSE(page->anyUnsaved()) << "leaving the page would ask to save a refused change";
  ASSERT_EQ(own->rows.size(), 1);
  EXPECT_EQ(own->rows[0].quantity(), 4);

  // Once final, the card offers no Edit at all.
  if (!own->expanded) page->toggleExpanded(own);
  processEvents();
  EXPECT_EQ(cardOf(page, own)->saveEditButton(), nullptr);
}

// "Changes not sent" shows each change whole at any width, and lets the person discard a sale an
// ended user left: after a confirmation that names it, its content goes to the log and the row
// and the sale leave the device.
TEST_F(SaleStandingTest, AnEndedUsersSaleIsShownWholeAndDiscardedAfterAConfirmation) {
  stock(QStringLiteral("Rice"), 50, 40, QStringLiteral("l1"));
  const Customer ali = customer(QStringLiteral("Ali"));
  signInStaff();
  const Sale left = staffSale(ali, 4, 20);
  BusinessMutationOutbox row;
  row.actorUid = QStringLiteral("qr_old");
  row.commandType = QStringLiteral("sale.save");
  row.payloadJson = QString::fromUtf8(
      QJsonDocument(BusinessMutationPayloads::saleSave(left, QStringLiteral("create"))).toJson());
  store().setScope(kOwner);
  store().upsertBusinessMutation(row);
  state().noteOutboxChanged();
  ASSERT_EQ(state().saleStanding(left), SaleStanding::notSent);

  std::optional<int> discarded;
  detached([](std::optional<int>* out, QWidget* context) -> QCoro::Task<> {
    *out = co_await UnsentChangesDialog::show(
        context, UnsentChangeRows::build(UnsentChanges::leftByOthers()), true);
  }(&discarded, window_.get()));
  processEvents();
  auto* list = window_->findChild<QListWidget*>(QStringLiteral("unsentChangesList"));
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->count(), 1);
  EXPECT_EQ(list->item(0)->text().section(QLatin1Char('\n'), 0, 0),
            QStringLiteral("Sale #4 · Rice × 20 · 1,600.00"));
  EXPECT_TRUE(list->item(0)->text().endsWith(
      QStringLiteral("the sign-in that made it ended before it reached the shop's records.")));
  const QString shots = QStringLiteral(QUORVANE_SCREENSHOT_DIR);
  QDir().mkpath(shots);
  for (int width : {1280, 420}) {
    window_->resize(width, 800);
    processEvents();
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible()) << width;
    const QRect entry = list->visualItemRect(list->item(0));
    EXPECT_LE(entry.right(), list->viewport()->width()) << "the entry is cut at " << width;
    window_->grab().save(shots + QStringLiteral("/unsent_changes_discard_%1.png").arg(width));
  }
  window_->resize(1280, 800);
  processEvents();

  // Discard asks first, naming what is lost; Keep keeps it.
  auto* discard = window_->findChild<QPushButton*>(QStringLiteral("discardUnsentButton"));
  ASSERT_NE(discard, nullptr);
  const auto question = [&] { return window_->findChild<QLabel*>(QStringLiteral("dialogText")); };
  discard->click();
  processEvents();
  ASSERT_NE(question(), nullptr);
  EXPECT_TRUE(question()->text().startsWith(
      QStringLiteral("Sale #4 · Rice × 20 · 1,600.00 will be removed from this device.")));
  for (QPushButton* button : window_->findChildren<QPushButton*>()) {
    if (button->text() == QStringLiteral("Keep")) button->click();
  }
  processEvents();
  EXPECT_EQ(UnsentChanges::leftByOthers().size(), 1);

  QStringList logged;
  static QStringList* sink = nullptr;
  sink = &logged;
  const QtMessageHandler previous = qInstallMessageHandler(
      [](QtMsgType, const QMessageLogContext&, const QString& text) { sink->append(text); });
  discard->click();
  processEvents();
  for (QPushButton* button : window_->findChildren<QPushButton*>()) {
    if (button->text() == QStringLiteral("Discard") && button->isVisible()) button->click();
  }
  processEvents();
  qInstallMessageHandler(previous);

  EXPECT_TRUE(UnsentChanges::leftByOthers().isEmpty());
  EXPECT_EQ(list->count(), 0);
  EXPECT_FALSE(store().loadSaleBySaleId(left.saleId)) << "the sale it stood for stays";
  for (const Sale& sale : state().sales()) EXPECT_NE(sale.saleId, left.saleId);
  ASSERT_EQ(logged.filter(QStringLiteral("Discarding an unsent change")).size(), 1);
  EXPECT_TRUE(logged.filter(QStringLiteral("Discarding")).first().contains(left.saleId))
      << "the content was not logged";
  for (QPushButton* button : window_->findChildren<QPushButton*>()) {
    if (button->text() == QStringLiteral("Close") && button->isVisible()) button->click();
  }
  processEvents();
  ASSERT_TRUE(discarded.has_value());
  EXPECT_EQ(*discarded, 1);
}

// A sale of the signed-in user's that the cloud refused is taken back from its own card: Discard,
// after a confirmation that says what is lost, logs its content and removes the row and the
// sale. It files no deletion request, which the shop could never decide.
TEST_F(SaleStandingTest, ARefusedSaleIsDiscardedFromItsCardWithoutAskingForAReview) {
  stock(QStringLiteral("Rice"), 50, 40, QStringLiteral("l1"));
  const Customer ali = customer(QStringLiteral("Ali"));
  signInStaff();
  const Sale refused = staffSale(ali, 7, 20);
  const Sale waiting = staffSale(ali, 8, 2);
  keepRow(refused, BusinessMutationStatus::conflicted, kStaff, true);
  keepRow(waiting, BusinessMutationStatus::pending, kStaff, false);
  state().noteOutboxChanged();
  ASSERT_EQ(state().saleStanding(refused), SaleStanding::notAccepted);

  SaleFormPage* page = openForm(ali);
  const auto cardFor = [&](const Sale& sale) -> SaleCartCard* {
    for (const SaleCardHandle& card : page->cards()) {
      if (card->sale.saleId != sale.saleId) continue;
      if (!card->expanded) page->toggleExpanded(card.get());
      processEvents();
      return cardOf(page, card.get());
    }
    return nullptr;
  };
  ASSERT_NE(cardFor(waiting), nullptr);
  EXPECT_EQ(cardFor(waiting)->findChild<QToolButton*>(QStringLiteral("discardSaleButton")), nullptr)
      << "a sale still on its way is not this device's to take back";
  SaleCartCard* card = cardFor(refused);
  ASSERT_NE(card, nullptr);
  auto* discard = card->findChild<QToolButton*>(QStringLiteral("discardSaleButton"));
  ASSERT_NE(discard, nullptr);
  EXPECT_EQ(card->findChild<QToolButton*>(QStringLiteral("deleteSaleButton")), nullptr);

  const auto press = [&](const QString& text) {
    for (QPushButton* button : window_->findChildren<QPushButton*>()) {
      if (button->text() == text && button->isVisible()) button->click();
    }
    processEvents();
  };
  discard->click();
  processEvents();
  auto* question = window_->findChild<QLabel*>(QStringLiteral("dialogText"));
  ASSERT_NE(question, nullptr);
  EXPECT_TRUE(
      question->text().startsWith(QStringLiteral("Sale #7 was never recorded by the shop.")))
      << question->text().toStdString();
  press(QStringLiteral("Keep"));
  EXPECT_TRUE(store().loadSaleBySaleId(refused.saleId)) << "Keep took the sale away";

  QStringList logged;
  static QStringList* sink = nullptr;
  sink = &logged;
  const QtMessageHandler previous = qInstallMessageHandler(
      [](QtMsgType, const QMessageLogContext&, const QString& text) { sink->append(text); });
  card = cardFor(refused);
  ASSERT_NE(card, nullptr);
  card->findChild<QToolButton*>(QStringLiteral("discardSaleButton"))->click();
  processEvents();
  press(QStringLiteral("Discard"));
  qInstallMessageHandler(previous);

  EXPECT_FALSE(store().loadSaleBySaleId(refused.saleId)) << "the refused sale stays";
  EXPECT_TRUE(store().loadSaleBySaleId(waiting.saleId)) << "the sale on its way went too";
  ASSERT_EQ(logged.filter(QStringLiteral("Discarding an unsent change")).size(), 1);
  EXPECT_TRUE(logged.filter(QStringLiteral("Discarding")).first().contains(refused.saleId));
  store().setScope(kOwner);
  const QList<BusinessMutationOutbox> open = store().loadOpenBusinessMutations();
  ASSERT_EQ(open.size(), 1) << "only the waiting sale's row is left to send";
  EXPECT_EQ(open[0].commandType, QStringLiteral("sale.save"));
  EXPECT_TRUE(store().loadConflictedBusinessMutations().isEmpty());
}

}  // namespace
