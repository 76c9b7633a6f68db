/*
 * Lists changes kept on this device that the shop has not recorded, shows the content of the
 * chosen one and, when given a discarder, lets the user drop it. show() wires the widgets; its
 * handlers hold copies of one ListParts, whose rows, end flag and counter sit behind shared
 * pointers. Entries arrive page by page: readPage() appends to the rows and the list, and nearing
 * the end asks for more. Item i of the list must stay entry i of the rows, which discardChosen()
 * restores after taking one out. show() returns how many changes were discarded.
 */
#include "access_control/presentation/widgets/unsent_changes_dialog.h"

#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "core/detached.h"
#include "state/unsent_changes.h"
#include "widgets/dialog_card.h"
#include "widgets/screen_messages.h"

namespace UnsentChangesDialog {

namespace {

QString entryText(const UnsentChangeRow& row) {
  return row.title + QLatin1Char('\n') + row.detail + QLatin1Char('\n') + row.reason;
}

// Asks before anything is lost, naming what would be.
QCoro::Task<bool> confirmDiscard(QWidget* context, const UnsentChangeRow& row) {
  auto* card = new DialogCard;
  card->setObjectName(QStringLiteral("discardUnsentDialog"));
  card->setTitle(QStringLiteral("Discard this change?"));
  auto* text = new QLabel(
      row.discarded +
      QStringLiteral(" will be removed from this device. The shop never recorded it, so it "
                     "cannot be sent or brought back afterwards; what it held is kept only in "
                     "the program's log."));
  text->setObjectName(QStringLiteral("dialogText"));
  // Plain text, so that characters in the row's own text are not read as markup.
  text->setTextFormat(Qt::PlainText);
  text->setWordWrap(true);
  card->body()->addWidget(text);
  QPushButton* keep = card->addAction(QStringLiteral("Keep"), DialogCard::ActionStyle::text);
  QPushButton* discard =
      card->addAction(QStringLiteral("Discard"), DialogCard::ActionStyle::filled);
  QObject::connect(keep, &QPushButton::clicked, card, [card] { card->finish(false); });
  QObject::connect(discard, &QPushButton::clicked, card, [card] { card->finish(true); });
  // Keep has the focus, so pressing Space at once does not discard.
  keep->setFocus();
  const QVariant answer =
      co_await Dialogs::exec(context, card, true, QStringLiteral("discard_unsent_dialog"));
  // A dialog closed without either button gives no valid answer and counts as Keep.
  co_return answer.isValid() && answer.toBool();
}

// The list, the content of the chosen entry and what discarding acts on, shared by the
// dialog's handlers.
struct ListParts {
  QPointer<QWidget> card;
  QListWidget* list = nullptr;
  QPlainTextEdit* content = nullptr;
  QPushButton* discard = nullptr;
  // The entries read so far, one for each item of the list.
  std::shared_ptr<QList<UnsentChangeRow>> rows;
  RowPages pages;
  // Whether the last page was read.
  std::shared_ptr<bool> allRead;
  // Counts the changes the discarder really discarded, not those that were already gone.
  std::shared_ptr<int> discarded;
  Discarder discarder;
};

// Reads the next page into the list; chooses the first entry when none was chosen.
void readPage(const ListParts& view) {
  const QList<UnsentChangeRow> page = view.pages(kEntriesPerPage);
  // A short page means the end. When the total is an exact multiple, the end shows one read later:
  // 6 entries at 3 a page take a third, empty read.
  if (page.size() < kEntriesPerPage) *view.allRead = true;
  for (const UnsentChangeRow& row : page) {
    view.rows->append(row);
    view.list->addItem(entryText(row));
  }
  if (view.list->currentRow() < 0 && !view.rows->isEmpty()) view.list->setCurrentRow(0);
}

// Reads on while the list's last entries are in view (or all it holds fits), so that scrolling
// and moving down the list never run out of entries before the end.
void readOnNearTheEnd(const ListParts& view) {
  if (*view.allRead) return;
  const QScrollBar* bar = view.list->verticalScrollBar();
  // With a maximum of 1000 and a page step of 200, reading starts at 800. A list that fits has a
  // maximum of 0 and passes too.
  if (bar->value() < bar->maximum() - bar->pageStep()) return;
  readPage(view);
}

// The pages of rows already read.
RowPages pagesOf(QList<UnsentChangeRow> rows) {
  // Shared, since the returned function is copied along with ListParts and each copy must go on
  // where the last read stopped. 5 rows read 2 at a time give 2, 2, 1 and then none.
  auto left = std::make_shared<QList<UnsentChangeRow>>(std::move(rows));
  return [left](qsizetype count) {
    QList<UnsentChangeRow> page = left->first(std::min(count, left->size()));
    left->remove(0, page.size());
    return page;
  };
}

// Shows the content of entry `index` (none: nothing) and offers Discard only for an entry.
void showEntry(const ListParts& view, int index) {
  const bool chosen = index >= 0 && index < view.rows->size();
  view.content->setPlainText(chosen ? view.rows->at(index).content() : QString());
  if (view.discard) view.discard->setEnabled(chosen);
}

QCoro::Task<> discardChosen(ListParts view) {
  const int index = view.list->currentRow();
  if (index < 0 || index >= view.rows->size()) co_return;
  // A copy, because the rows can change while the question is open.
  const UnsentChangeRow row = view.rows->at(index);
  const bool yes = co_await confirmDiscard(view.card, row);
  if (!yes || !view.card) co_return;
  // Only discarded and gone go on to the removal below; the other outcomes return and leave the
  // entry in place.
  switch (view.discarder(row.commandUuid)) {
    case UnsentChanges::DiscardOutcome::discarded:
      ++*view.discarded;
      break;
    case UnsentChanges::DiscardOutcome::gone:
      showScreenMessage(view.card, QStringLiteral("This change is no longer kept on this device."));
      break;
    case UnsentChanges::DiscardOutcome::stockUsedSince:
      // The change stays, and so does its entry.
      showScreenMessage(view.card,
                        QStringLiteral("This change cannot be taken back: stock it brought in has "
                                       "been sold or used since. It stays on this device."));
      co_return;
    case UnsentChanges::DiscardOutcome::recordedByAnOlderVersion:
      showScreenMessage(view.card,
                        QStringLiteral("This change was saved by an earlier version of Quorvane "
                                       "and cannot be taken back here. It stays on this device "
                                       "until the person who made it signs in and it is sent."));
      co_return;
    case UnsentChanges::DiscardOutcome::mayHaveReachedTheShop:
      showScreenMessage(view.card,
                        QStringLiteral("This change was being sent when the connection ended, so "
                                       "the shop may have it. It stays until this device has "
                                       "asked the shop."));
      co_return;
  }
  // Looked up afresh by value, since the index from before the question may be out of date; a row
  // already taken out gives -1.
  const int at = static_cast<int>(view.rows->indexOf(row));
  if (at < 0) co_return;
  view.rows->removeAt(at);
  {
    // Taking the entry out moves the list's current entry while the rows and the entries
    // disagree; the entry in its place is chosen below, once they agree again.
    const QSignalBlocker quiet(view.list);
    // takeItem() hands the item over to the caller, who must delete it.
    delete view.list->takeItem(at);
  }
  // Chooses the entry that moved up, or the new last one: taking out index 2 of 3 gives min(2, 1)
  // = 1, taking out the only one gives -1.
  const int next = std::min(at, view.list->count() - 1);
  if (next >= 0) {
    const QSignalBlocker quiet(view.list);
    view.list->setCurrentRow(next, QItemSelectionModel::ClearAndSelect);
  }
  view.list->viewport()->update();
  // The list's signal was blocked, so the content and the button are set by hand.
  showEntry(view, next);
  // Comes last: when the list ran empty and more pages remain, readPage() then chooses the first
  // new entry, which shows its content.
  readOnNearTheEnd(view);
}

}  // namespace

RowPages entriesOf(UnsentChangePages pages) {
  // Copies of the returned function share one source, so they also share the position in its
  // pages.
  auto source = std::make_shared<UnsentChangePages>(std::move(pages));
  return [source](qsizetype count) {
    const QList<BusinessMutationOutbox> page = source->next(count);
    return UnsentChangeRows::build(page, UnsentChanges::recordsOf(source->ownerUid(), page));
  };
}

QCoro::Task<int> show(QWidget* context, QList<UnsentChangeRow> rows, bool canDiscard) {
  return show(context, pagesOf(std::move(rows)), canDiscard);
}

QCoro::Task<int> show(QWidget* context, RowPages rows, bool canDiscard) {
  // An empty discarder turns discarding off: the overload below then adds no Discard button.
  return show(context, std::move(rows), canDiscard ? Discarder(&UnsentChanges::discard) : nullptr);
}

QCoro::Task<int> show(QWidget* context, RowPages rows, Discarder discarder) {
  auto* card = new DialogCard;
  ListParts view{.card = card,
                 .list = new QListWidget,
                 .content = new QPlainTextEdit,
                 .discard = nullptr,
                 .rows = std::make_shared<QList<UnsentChangeRow>>(),
                 .pages = std::move(rows),
                 .allRead = std::make_shared<bool>(false),
                 .discarded = std::make_shared<int>(0),
                 .discarder = std::move(discarder)};
  card->setObjectName(QStringLiteral("unsentChangesDialog"));
  card->setTitle(QStringLiteral("Changes not sent"));
  auto* intro = new QLabel(QStringLiteral(
      "These changes were made on this device by a sign-in that has ended, or were refused by "
      "the shop. They stay on this device and were not recorded. Choose one to see what it "
      "holds."));
  intro->setWordWrap(true);
  card->body()->addWidget(intro);

  QListWidget* list = view.list;
  list->setObjectName(QStringLiteral("unsentChangesList"));
  // Each entry wraps to the width it gets; nothing is cut and nothing scrolls sideways.
  list->setWordWrap(true);
  list->setTextElideMode(Qt::ElideNone);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list->setResizeMode(QListView::Adjust);
  list->setSpacing(2);
  list->setMinimumHeight(120);
  list->setMaximumHeight(220);
  card->body()->addWidget(list);

  QPlainTextEdit* content = view.content;
  content->setObjectName(QStringLiteral("unsentChangeContent"));
  content->setReadOnly(true);
  content->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  content->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  content->setMinimumHeight(140);
  card->body()->addWidget(content);

  // The button must be set before the handlers below are connected, as each lambda copies view at
  // that moment.
  if (view.discarder) {
    view.discard = card->addAction(QStringLiteral("Discard…"), DialogCard::ActionStyle::text);
    view.discard->setObjectName(QStringLiteral("discardUnsentButton"));
    QObject::connect(view.discard, &QPushButton::clicked, card,
                     [view] { detached(discardChosen(view)); });
  }
  // Connected before the first read, so that choosing the first entry already shows its content.
  QObject::connect(list, &QListWidget::currentRowChanged, content,
                   [view](int index) { showEntry(view, index); });
  readPage(view);
  // Without entries no row change is signalled, so the empty state is set here.
  if (view.rows->isEmpty()) showEntry(view, -1);
  const QScrollBar* bar = list->verticalScrollBar();
  QObject::connect(bar, &QScrollBar::valueChanged, list, [view] { readOnNearTheEnd(view); });
  // The range changes as added entries are laid out or the list is resized, so pages keep coming
  // until the list is filled or all are read.
  QObject::connect(bar, &QScrollBar::rangeChanged, list, [view] { readOnNearTheEnd(view); });

  QPushButton* close = card->addAction(QStringLiteral("Close"), DialogCard::ActionStyle::filled);
  QObject::connect(close, &QPushButton::clicked, card, [card] { card->finish({}); });
  static_cast<void>(
      co_await Dialogs::exec(context, card, true, QStringLiteral("unsent_changes_dialog")));
  // The count sits behind a shared pointer, so it can be read even if the card is gone.
  co_return *view.discarded;
}

}  // namespace UnsentChangesDialog
