#include "access_control/presentation/widgets/unsent_changes_dialog.h"

#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "widgets/dialog_card.h"

namespace UnsentChangesDialog {

QCoro::Task<> show(QWidget* context, QList<UnsentChangeRow> rows) {
  auto* card = new DialogCard;
  card->setObjectName(QStringLiteral("unsentChangesDialog"));
  card->setTitle(QStringLiteral("Changes not sent"));
  auto* intro = new QLabel(QStringLiteral(
      "These changes were made on this device by a sign-in that has ended. They stay on this "
      "device and were not sent. Choose one to see what it holds."));
  intro->setWordWrap(true);
  card->body()->addWidget(intro);

  auto* list = new QListWidget;
  list->setObjectName(QStringLiteral("unsentChangesList"));
  for (const UnsentChangeRow& row : rows) {
    list->addItem(row.title + QLatin1Char('\n') + row.detail);
  }
  list->setMaximumHeight(180);
  card->body()->addWidget(list);

  auto* content = new QPlainTextEdit;
  content->setObjectName(QStringLiteral("unsentChangeContent"));
  content->setReadOnly(true);
  content->setMinimumHeight(160);
  card->body()->addWidget(content);
  QObject::connect(list, &QListWidget::currentRowChanged, content, [content, rows](int index) {
    content->setPlainText(index >= 0 && index < rows.size() ? rows[index].content : QString());
  });
  if (!rows.isEmpty()) list->setCurrentRow(0);

  QPushButton* close = card->addAction(QStringLiteral("Close"), DialogCard::ActionStyle::filled);
  QObject::connect(close, &QPushButton::clicked, card, [card] { card->finish({}); });
  static_cast<void>(
      co_await Dialogs::exec(context, card, true, QStringLiteral("unsent_changes_dialog")));
}

}  // namespace UnsentChangesDialog
