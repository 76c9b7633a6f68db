#include "access_control/presentation/widgets/unsent_changes_dialog.h"

#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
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
      row.title +
      QStringLiteral(" will be removed from this device. The shop never recorded it, so it "
                     "cannot be sent or brought back afterwards; what it held is kept only in "
                     "the program's log."));
  text->setObjectName(QStringLiteral("dialogText"));
  text->setTextFormat(Qt::PlainText);
  text->setWordWrap(true);
  card->body()->addWidget(text);
  QPushButton* keep = card->addAction(QStringLiteral("Keep"), DialogCard::ActionStyle::text);
  QPushButton* discard =
      card->addAction(QStringLiteral("Discard"), DialogCard::ActionStyle::filled);
  QObject::connect(keep, &QPushButton::clicked, card, [card] { card->finish(false); });
  QObject::connect(discard, &QPushButton::clicked, card, [card] { card->finish(true); });
  keep->setFocus();
  const QVariant answer =
      co_await Dialogs::exec(context, card, true, QStringLiteral("discard_unsent_dialog"));
  co_return answer.isValid() && answer.toBool();
}

QCoro::Task<> discardChosen(QPointer<QWidget> card, QListWidget* list,
                            std::shared_ptr<QList<UnsentChangeRow>> rows,
                            std::shared_ptr<int> discarded) {
  const int index = list->currentRow();
  if (index < 0 || index >= rows->size()) co_return;
  const UnsentChangeRow row = rows->at(index);
  const bool yes = co_await confirmDiscard(card, row);
  if (!yes || !card) co_return;
  if (!UnsentChanges::discard(row.commandUuid)) {
    showScreenMessage(card, QStringLiteral("This change is no longer kept on this device."));
  } else {
    ++*discarded;
  }
  const int at = static_cast<int>(rows->indexOf(row));
  if (at < 0) co_return;
  rows->removeAt(at);
  delete list->takeItem(at);
}

}  // namespace

QCoro::Task<int> show(QWidget* context, QList<UnsentChangeRow> rows, bool canDiscard) {
  auto held = std::make_shared<QList<UnsentChangeRow>>(std::move(rows));
  auto discarded = std::make_shared<int>(0);
  auto* card = new DialogCard;
  card->setObjectName(QStringLiteral("unsentChangesDialog"));
  card->setTitle(QStringLiteral("Changes not sent"));
  auto* intro = new QLabel(QStringLiteral(
      "These changes were made on this device by a sign-in that has ended, or were refused by "
      "the shop. They stay on this device and were not recorded. Choose one to see what it "
      "holds."));
  intro->setWordWrap(true);
  card->body()->addWidget(intro);

  auto* list = new QListWidget;
  list->setObjectName(QStringLiteral("unsentChangesList"));
  // Each entry wraps to the width it gets; nothing is cut and nothing scrolls sideways.
  list->setWordWrap(true);
  list->setTextElideMode(Qt::ElideNone);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list->setResizeMode(QListView::Adjust);
  list->setSpacing(2);
  for (const UnsentChangeRow& row : *held) list->addItem(entryText(row));
  list->setMinimumHeight(120);
  list->setMaximumHeight(220);
  card->body()->addWidget(list);

  auto* content = new QPlainTextEdit;
  content->setObjectName(QStringLiteral("unsentChangeContent"));
  content->setReadOnly(true);
  content->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  content->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  content->setMinimumHeight(140);
  card->body()->addWidget(content);

  QPushButton* discard = nullptr;
  if (canDiscard) {
    discard = card->addAction(QStringLiteral("Discard…"), DialogCard::ActionStyle::text);
    discard->setObjectName(QStringLiteral("discardUnsentButton"));
    QPointer<QWidget> guard(card);
    QObject::connect(discard, &QPushButton::clicked, card, [guard, list, held, discarded] {
      detached(discardChosen(guard, list, held, discarded));
    });
  }
  QObject::connect(list, &QListWidget::currentRowChanged, content,
                   [content, discard, held](int index) {
                     const bool chosen = index >= 0 && index < held->size();
                     content->setPlainText(chosen ? held->at(index).content() : QString());
                     if (discard) discard->setEnabled(chosen);
                   });
  if (!held->isEmpty()) {
    list->setCurrentRow(0);
  } else if (discard) {
    discard->setEnabled(false);
  }

  QPushButton* close = card->addAction(QStringLiteral("Close"), DialogCard::ActionStyle::filled);
  QObject::connect(close, &QPushButton::clicked, card, [card] { card->finish({}); });
  static_cast<void>(
      co_await Dialogs::exec(context, card, true, QStringLiteral("unsent_changes_dialog")));
  co_return *discarded;
}

}  // namespace UnsentChangesDialog
