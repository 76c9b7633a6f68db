#include "widgets/logout_dialog.h"

#include <QLabel>
#include <QPushButton>

#include "state/app_state.h"
#include "widgets/app_icons.h"
#include "widgets/dialog_card.h"

namespace LogoutDialog {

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
          : QStringLiteral("Log out of your cloud account on this device? Your synced data stays "
                           "safe in the cloud."));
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
  co_return answer.toBool();
}

}  // namespace LogoutDialog
