// Customers a staff sign-in created but never sent: marked on the customer list as its sales are
// on their cards, and named by their names in the "Changes not sent" list, whose detail follows
// the chosen entry through every discard.
#include <QDir>
#include <QListWidget>
#include <QPlainTextEdit>

#include "access_control/presentation/widgets/unsent_changes_dialog.h"
#include "core/detached.h"
#include "sales/sales_staff_fixture.h"
#include "state/unsent_changes.h"

namespace {

// Writes outbox rows for created customers straight into the store, under the current staff
// sign-in or an earlier one, then opens the customer list or the unsent-changes dialog and reads
// what is on screen. Both tests sign the staff in before they plant rows. Widgets are looked up
// afresh by name or text at each use, and only visible ones count, so no pointer is kept to a
// dialog that is closing. Events are processed after an action, before its result is read.
class UnsentCustomersTest : public SalesStaffTest {
 protected:
  // The outbox row a customer's creation left, as the engine and the sync run leave it.
  void keepCreate(const QString& name, const QString& actor, BusinessMutationStatus status,
                  int minute) {
    BusinessMutationOutbox row;
    row.actorUid = actor;
    row.commandType = QStringLiteral("customer.create");
    // The name goes into the JSON as it is, so it must hold no quotes or backslashes.
    row.payloadJson = QStringLiteral(R"({"name":"%1","phone":"0300","agentName":null})").arg(name);
    row.touchedEntitiesJson = QStringLiteral(R"(["customerName:%1"])").arg(name);
    row.status = status;
    // The minute sets the rows apart in time, and callers count it up so that the customers have a
    // known order of creation.
    row.createdAt = DateTime::local(2026, 3, 2, 14, minute);
    if (status == BusinessMutationStatus::conflicted) {
      row.errorMessage = QStringLiteral("duplicate_customer");
      row.lastAttemptAt = row.createdAt;
    }
    // The scope is set before the write, so the row is stored under the owner whoever its actor
    // is.
    store().setScope(kOwner);
    store().upsertBusinessMutation(row);
  }
  // The shown widget of that name: a closed dialog lingers until it is deleted.
  template <class W>
  W* shown(const QString& name) const {
    for (W* widget : window_->findChildren<W*>(name)) {
      if (widget->isVisible()) return widget;
    }
    return nullptr;
  }
  QListWidget* list() const { return shown<QListWidget>(QStringLiteral("unsentChangesList")); }
  // Reads the widget without a null check, so the dialog must be open.
  QString content() const {
    return shown<QPlainTextEdit>(QStringLiteral("unsentChangeContent"))->toPlainText();
  }
  QPushButton* visibleButton(const QString& text) const {
    for (QPushButton* button : window_->findChildren<QPushButton*>()) {
      // The whole text is compared, because "Discard…", which opens the question, and "Discard",
      // which confirms it, are different buttons.
      if (button->isVisible() && button->text() == text) return button;
    }
    return nullptr;
  }
  void clickButton(const QString& text) {
    QPushButton* button = visibleButton(text);
    ASSERT_NE(button, nullptr) << text.toStdString();
    button->click();
    processEvents();
  }
};

TEST_F(UnsentCustomersTest, ACustomerAnEndedSignInLeftUnsentIsMarkedOnTheList) {
  // A mark needs two things: an actor other than the signed-in staff and a row that is not synced.
  // Pending and conflicted rows then get different words; Bilal fails the first condition and
  // Chand the second.
  const struct {
    const char* name;
    QString actor;
    BusinessMutationStatus status;
    QString shown;
  } cases[] = {
      {"Ali Khan", QStringLiteral("qr_old"), BusinessMutationStatus::pending,
       QStringLiteral("Not sent")},
      {"Dawood", QStringLiteral("qr_old"), BusinessMutationStatus::conflicted,
       QStringLiteral("Not accepted by the shop")},
      {"Bilal", kStaff, BusinessMutationStatus::pending, QString()},  // still on its way
      {"Chand", QStringLiteral("qr_old"), BusinessMutationStatus::synced, QString()},
  };
  int minute = 0;
  for (const auto& c : cases) customer(QString::fromUtf8(c.name));
  signInStaff();
  for (const auto& c : cases) keepCreate(QString::fromUtf8(c.name), c.actor, c.status, ++minute);
  // The rows were written past the state object, so it has to be told before the page reads the
  // standings.
  state().noteOutboxChanged();
  auto* page = new SalePage;
  navigator_->push(page);
  processEvents();
  const QAbstractItemModel* model = page->wholesaleList()->model();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QModelIndex found;
    // Customers are found by name, so the check does not depend on the order of the list.
    for (int row = 0; row < model->rowCount(); ++row) {
      const QModelIndex index = model->index(row, 0);
      if (index.data(CustomerListModel::NameRole).toString() == QString::fromUtf8(c.name)) {
        found = index;
      }
    }
    ASSERT_TRUE(found.isValid());
    EXPECT_EQ(found.data(CustomerListModel::StandingRole).toString(), c.shown);
  }
  const QString shots = QStringLiteral(QUORVANE_SCREENSHOT_DIR);
  QDir().mkpath(shots);
  // The pictures are for looking at, one wide and one narrow; nothing is expected of them here.
  for (int width : {1280, 420}) {
    window_->resize(width, 800);
    processEvents();
    window_->grab().save(shots + QStringLiteral("/customer_list_not_sent_%1.png").arg(width));
  }
}

// Whichever entry is discarded, the one chosen after it is the one highlighted, its content is
// the one shown, and the next Discard… names it.
TEST_F(UnsentCustomersTest, AfterADiscardTheHighlightedEntryIsTheOneShownAndDiscardedNext) {
  signInStaff();
  // First, middle and last entry. After the last one is discarded its row number no longer exists,
  // so the choice has to move to another row.
  for (int at : {0, 1, 2}) {
    SCOPED_TRACE(at);
    // A pass leaves two rows behind, which would otherwise add to the three planted next.
    db().businessMutationOutboxs().clear();
    int minute = 0;
    for (const char* name : {"Ali Khan", "Bilal", "Chand"}) {
      keepCreate(QString::fromUtf8(name), QStringLiteral("qr_old"), BusinessMutationStatus::pending,
                 ++minute);
    }
    // The lambda captures nothing and takes the window as a parameter: the lambda itself is gone
    // while the coroutine still waits, but parameters live on in the coroutine.
    detached([](QWidget* context) -> QCoro::Task<> {
      co_await UnsentChangesDialog::show(
          context, UnsentChangeRows::build(UnsentChanges::leftByOthers()), true);
    }(window_.get()));
    processEvents();
    ASSERT_NE(list(), nullptr);
    ASSERT_EQ(list()->count(), 3);
    EXPECT_EQ(list()->item(0)->text().section(QLatin1Char('\n'), 0, 0), QStringLiteral("Ali Khan"));
    EXPECT_TRUE(
        content().startsWith(QStringLiteral("Change: New customer\nCustomer Name: Ali Khan")))
        << content().toStdString();
    if (at == 0) {
      for (int width : {1280, 420}) {
        window_->resize(width, 800);
        processEvents();
        window_->grab().save(QStringLiteral(QUORVANE_SCREENSHOT_DIR) +
                             QStringLiteral("/unsent_customer_list_%1.png").arg(width));
      }
      // Back to the wide size, so the clicks of this pass happen at the same width as in the
      // others.
      window_->resize(1280, 800);
      processEvents();
    }
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {},
                      list()->visualItemRect(list()->item(at)).center());
    processEvents();
    clickButton(QStringLiteral("Discard…"));
    clickButton(QStringLiteral("Discard"));

    ASSERT_EQ(list()->count(), 2);
    // The test does not say which entry must be chosen next, only that the highlighted row, the
    // current item, the content and the next question agree on one name.
    const QList<QListWidgetItem*> highlighted = list()->selectedItems();
    ASSERT_EQ(highlighted.size(), 1);
    EXPECT_EQ(list()->currentItem(), highlighted.first());
    const QString name = highlighted.first()->text().section(QLatin1Char('\n'), 0, 0);
    EXPECT_TRUE(content().contains(QStringLiteral("Customer Name: ") + name))
        << name.toStdString() << " highlighted, shown:\n"
        << content().toStdString();
    clickButton(QStringLiteral("Discard…"));
    auto* question = shown<QLabel>(QStringLiteral("dialogText"));
    ASSERT_NE(question, nullptr);
    EXPECT_TRUE(question->text().startsWith(name + QStringLiteral(" will be removed")))
        << question->text().toStdString();
    // Keep must leave both entries in place.
    clickButton(QStringLiteral("Keep"));
    EXPECT_EQ(list()->count(), 2);
    // The dialog is closed so that the next pass finds only its own list among the visible
    // widgets.
    clickButton(QStringLiteral("Close"));
  }
}

}  // namespace
