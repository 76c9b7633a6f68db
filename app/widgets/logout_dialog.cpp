/*
 * Asks whether to log out and returns the answer; the logging out itself is left to the caller.
 * The question depends on the session: offline it is a fixed text, otherwise it is worded from the
 * titles of changes still waiting to be sent and from the kind of user.
 */
#include "widgets/logout_dialog.h"

#include <QLabel>
#include <QPushButton>

#include "access_control/application/auth_service.h"
#include "state/app_state.h"
#include "state/unsent_changes.h"
#include "viewmodels/access_notice_texts.h"
#include "viewmodels/unsent_change_rows.h"
#include "widgets/app_icons.h"
#include "widgets/dialog_card.h"

namespace LogoutDialog {

namespace {

// This sign-in's own changes that have not reached the cloud, named as the screens name them.
QStringList unsentTitles() {
  const AppState& state = AppState::instance();
  const QString owner = state.ownerUid().value_or(QString());
  // Without a user id the owner's id stands for both; without an owner either, both are empty
  // strings.
  const QString user = state.userId().value_or(owner);
  QList<BusinessMutationOutbox> open = UnsentChanges::of(owner, user);
  // A change the cloud refused was sent; it is told apart elsewhere.
  open.removeIf([](const BusinessMutationOutbox& row) { return !row.isOpen(); });
  QStringList titles;
  // The records are looked up for the filtered list, so both arguments describe the same open
  // changes.
  for (const UnsentChangeRow& row :
       UnsentChangeRows::build(open, UnsentChanges::recordsOf(owner, open))) {
    titles.append(row.title);
  }
  return titles;
}

}  // namespace

// The object name is taken by value, so the coroutine keeps its own copy while it waits for the
// answer.
QCoro::Task<bool> ask(QWidget* context, QString objectName) {
  auto* card = new DialogCard;
  card->setObjectName(objectName);
  card->setTitle(QStringLiteral("Log Out"),
                 QIcon(AppIcons::tinted(QStringLiteral("system-log-out-symbolic"),
                                        QColor(0xD3, 0x2F, 0x2F), 24)));
  auto* text = new QLabel(
      AppState::instance().isOfflineMode()
          ? QStringLiteral("Exit the offline session and return to the start screen? Your local "
                           "data stays saved on this device.")
          : AccessNoticeTexts::logOutQuestion(unsentTitles(), AuthService::instance().isQRUser()));
  text->setObjectName(QStringLiteral("logoutText"));
  text->setWordWrap(true);
  card->body()->addWidget(text);
  QPushButton* cancel = card->addAction(QStringLiteral("Cancel"), DialogCard::ActionStyle::text);
  QPushButton* confirm =
      card->addAction(QStringLiteral("Log Out"), DialogCard::ActionStyle::filled);
  QObject::connect(cancel, &QPushButton::clicked, card, [card] { card->finish(false); });
  QObject::connect(confirm, &QPushButton::clicked, card, [card] { card->finish(true); });
  const QVariant answer =
      co_await Dialogs::exec(context, card, true, QStringLiteral("logout_dialog"));
  // An empty QVariant converts to false, so a dialog that ends without a value counts as Cancel.
  co_return answer.toBool();
}

}  // namespace LogoutDialog
