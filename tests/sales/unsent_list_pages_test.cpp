// The "Changes not sent" list reads its rows a page at a time: the pages hold the rows the whole
// list would, in its order, whatever their size and whatever left the list between two pages;
// the dialog reads on as it is scrolled to its end.
#include <QDir>
#include <QJsonDocument>
#include <QListWidget>
#include <QScrollBar>

#include "access_control/presentation/widgets/unsent_changes_dialog.h"
#include "core/detached.h"
#include "sales/sales_staff_fixture.h"
#include "services/sync/business_mutation_payloads.h"
#include "state/unsent_change_pages.h"
#include "state/unsent_changes.h"

namespace {

const QString kEnded = QStringLiteral("qr_old");
const QString kOtherEnded = QStringLiteral("qr_older");

class UnsentListPagesTest : public SalesStaffTest {
 protected:
  // A kept outbox row of a sale save, made at `minute` past 9 on 2 March (and `micros` after).
  void keep(const QString& uuid, const QString& actor, int minute, BusinessMutationStatus status,
            bool sent = false, qint64 micros = 0) {
    BusinessMutationOutbox row;
    row.commandUuid = uuid;
    row.actorUid = actor;
    row.commandType = QStringLiteral("sale.save");
    Sale sale{.receiptNo = ++receipts_, .date = DateTime::local(2026, 3, 2, 9, 0)};
    sale.lines = {SaleLine{.itemName = "Rice", .quantity = 1, .rate = 80, .isSaved = true}};
    row.payloadJson = QString::fromUtf8(
        QJsonDocument(BusinessMutationPayloads::saleSave(sale, "create")).toJson());
    row.status = status;
    if (status == BusinessMutationStatus::conflicted) row.errorMessage = "insufficient_stock";
    if (sent) row.lastAttemptAt = DateTime::local(2026, 3, 2, 10, 0);
    row.createdAt = DateTime::local(2026, 3, 2, 9, minute).addMicroseconds(micros);
    row.updatedAt = row.createdAt;
    store().setScope(kOwner);
    store().upsertBusinessMutation(row);
  }

  qint64 receipts_ = 0;

  static QStringList uuidsOf(const QList<BusinessMutationOutbox>& rows) {
    QStringList uuids;
    for (const BusinessMutationOutbox& row : rows) uuids << row.commandUuid;
    return uuids;
  }

  static QStringList readInPages(UnsentChangePages pages, qsizetype size) {
    QStringList uuids;
    for (;;) {
      const QList<BusinessMutationOutbox> page = pages.next(size);
      EXPECT_LE(page.size(), size);
      if (page.isEmpty()) return uuids;
      uuids << uuidsOf(page);
    }
  }
};

TEST_F(UnsentListPagesTest, PagesHoldTheWholeListsRowsInItsOrderWhateverTheirSize) {
  signInStaff();
  // Out of order on purpose: the list's order is when each was made, then the command id.
  keep("e5", kEnded, 5, BusinessMutationStatus::pending);
  keep("e1", kEnded, 1, BusinessMutationStatus::pending);
  keep("e3b", kEnded, 3, BusinessMutationStatus::pending);
  keep("e3a", kOtherEnded, 3, BusinessMutationStatus::pending);  // the same microsecond
  keep("r2", kEnded, 2, BusinessMutationStatus::conflicted, true);
  keep("r4", kOtherEnded, 4, BusinessMutationStatus::conflicted, true);
  keep("r6", kEnded, 6, BusinessMutationStatus::conflicted, true, 1);
  keep("e6", kEnded, 6, BusinessMutationStatus::pending);
  // Not listed: sent; refused by this device itself (never sent).
  keep("s0", kEnded, 0, BusinessMutationStatus::synced);
  keep("n7", kEnded, 7, BusinessMutationStatus::conflicted, false);
  // The bound user's own: still on their way, or refused by the cloud.
  keep("m2", kStaff, 2, BusinessMutationStatus::pending);
  keep("m8", kStaff, 8, BusinessMutationStatus::conflicted, true);
  keep("m9", kStaff, 9, BusinessMutationStatus::pending);

  const QStringList others = uuidsOf(UnsentChanges::leftByOthers());
  ASSERT_EQ(others, (QStringList{"e1", "r2", "e3a", "e3b", "r4", "e5", "e6", "r6"}));
  const QStringList ended = uuidsOf(UnsentChanges::of(kOwner, kEnded));
  ASSERT_EQ(ended, (QStringList{"e1", "r2", "e3b", "e5", "e6", "r6"}));
  const QStringList mine = uuidsOf(UnsentChanges::of(kOwner, kStaff));
  ASSERT_EQ(mine, (QStringList{"m2", "m8", "m9"}));
  for (const qsizetype size : {1, 2, 3, 50}) {
    SCOPED_TRACE(size);
    EXPECT_EQ(readInPages(UnsentChangePages::leftByOthers(), size), others);
    EXPECT_EQ(readInPages(UnsentChangePages::of(kOwner, kEnded), size), ended);
    EXPECT_EQ(readInPages(UnsentChangePages::of(kOwner, kStaff), size), mine);
  }
  // The counts the strip and the staff login show, read by index, agree with the lists.
  EXPECT_EQ(UnsentChanges::countLeftByOthers(), others.size());
  EXPECT_EQ(UnsentChanges::countOf(kOwner, kEnded), ended.size());
  EXPECT_EQ(UnsentChanges::countOf(kOwner, kStaff), mine.size());
  EXPECT_TRUE(UnsentChangePages::of(kOwner, QString()).next(5).isEmpty());
}

// A row that leaves the list while it is open (discarded, or sent by a later sign-in of its
// user) moves no other row out of the pages still to come, nor brings one twice.
TEST_F(UnsentListPagesTest, ARowGoneBetweenTwoPagesTakesNoOtherWithIt) {
  signInStaff();
  for (int minute = 1; minute <= 6; ++minute) {
    keep(QStringLiteral("e%1").arg(minute), kEnded, minute, BusinessMutationStatus::pending);
  }
  UnsentChangePages pages = UnsentChangePages::leftByOthers();
  ASSERT_EQ(uuidsOf(pages.next(2)), (QStringList{"e1", "e2"}));
  store().setScope(kOwner);
  store().markBusinessMutationsSynced({QStringLiteral("e1"), QStringLiteral("e4")});
  EXPECT_EQ(uuidsOf(pages.next(2)), (QStringList{"e3", "e5"}));
  EXPECT_EQ(uuidsOf(pages.next(2)), (QStringList{"e6"}));
  EXPECT_TRUE(pages.next(2).isEmpty());
}

TEST_F(UnsentListPagesTest, TheDialogReadsOnAsItsListIsScrolledToTheEnd) {
  signInStaff();
  constexpr int kRows = 2 * UnsentChangesDialog::kEntriesPerPage + 20;
  for (int i = 0; i < kRows; ++i) {
    keep(QStringLiteral("e%1").arg(i, 3, 10, QLatin1Char('0')), kEnded, 1,
         BusinessMutationStatus::pending, false, i);
  }
  state().noteOutboxChanged();
  detached([](QWidget* context) -> QCoro::Task<> {
    co_await UnsentChangesDialog::show(
        context, UnsentChangesDialog::entriesOf(UnsentChangePages::leftByOthers()), true);
  }(window_.get()));
  processEvents();
  auto* list = window_->findChild<QListWidget*>(QStringLiteral("unsentChangesList"));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->count(), UnsentChangesDialog::kEntriesPerPage) << "one page when it opens";
  EXPECT_EQ(list->currentRow(), 0);

  for (int scroll = 0; scroll < 5 && list->count() < kRows; ++scroll) {
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    processEvents();
  }
  ASSERT_EQ(list->count(), kRows);
  const QString shots = QStringLiteral(QUORVANE_SCREENSHOT_DIR);
  QDir().mkpath(shots);
  for (int width : {1280, 420}) {
    window_->resize(width, 800);
    processEvents();
    window_->grab().save(shots + QStringLiteral("/unsent_changes_read_on_%1.png").arg(width));
  }
  for (const qsizetype i :
       {qsizetype(0), UnsentChangesDialog::kEntriesPerPage, qsizetype(kRows - 1)}) {
    EXPECT_TRUE(list->item(int(i))->text().startsWith(QStringLiteral("Sale #%1 ·").arg(i + 1)))
        << list->item(int(i))->text().toStdString();
  }
  for (QPushButton* button : window_->findChildren<QPushButton*>()) {
    if (button->text() == QStringLiteral("Close") && button->isVisible()) button->click();
  }
  processEvents();
}

}  // namespace
