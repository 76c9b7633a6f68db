/*
 * Builds the access-control menu from one static table of entries, from which both the cards and
 * targetKeys are derived, so the two cannot drift apart. For each entry the constructor makes an
 * open card and a locked card and hands both to a PermissionGate. A click on an open card looks up
 * the navigator and pushes the page registered under the entry's key. Below the menu stands a
 * fixed card of explanations, and the whole column sits in a scroll area inside the page scaffold.
 */
#include "access_control/presentation/pages/access_control_settings_page.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "access_control/presentation/widgets/permission_gates.h"
#include "widgets/app_icons.h"
#include "widgets/navigator.h"
#include "widgets/page_scaffold.h"

namespace {
// One menu line. `key` must match a name in the page registry, since it is what the click pushes;
// `lockedLine` takes the subtitle's place on the locked card.
struct MenuEntry {
  QString title;
  QString subtitle;
  QString icon;
  QString key;
  QString lockedLine;
};

const QList<MenuEntry>& menuEntries() {
  // Built on the first call and kept until the program ends, so the references handed out stay
  // valid. The order here is the order of the cards on screen and of targetKeys.
  static const QList<MenuEntry> entries = {
      {QStringLiteral("Manage Users"), QStringLiteral("Assign roles and manage users"),
       QStringLiteral("system-users-symbolic"), QStringLiteral("user_management"),
       QStringLiteral("You need permission to manage users")},
      {QStringLiteral("Generate Employee Access"),
       QStringLiteral("Create QR codes or one-time codes for login"),
       QStringLiteral("insert-image-symbolic"), QStringLiteral("qr_generator"),
       QStringLiteral("You need permission to invite users")},
      {QStringLiteral("Active Credentials"),
       QStringLiteral("Review and revoke QR and one-time code access"),
       QStringLiteral("dialog-password-symbolic"), QStringLiteral("credentials"),
       QStringLiteral("You need permission to manage credentials")},
      {QStringLiteral("Devices"),
       QStringLiteral("See active devices and force-release a slot if needed"),
       QStringLiteral("computer-symbolic"), QStringLiteral("devices"),
       QStringLiteral("You need permission to manage devices")},
  };
  return entries;
}

QLabel* text(const QString& value, const QString& style) {
  auto* label = new QLabel(value);
  label->setStyleSheet(style);
  label->setWordWrap(true);
  // The label lies on top of a card; letting the mouse through makes a press on the words count as
  // a press on the button beneath.
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  return label;
}

QLabel* icon(const QString& name, const QColor& color, int size) {
  auto* label = new QLabel;
  label->setPixmap(AppIcons::tinted(name, color, size));
  // The box is 8 pixels larger than the picture, which leaves 4 on each side: size 28 gives a 36
  // by 36 label.
  label->setFixedSize(size + 8, size + 8);
  label->setAlignment(Qt::AlignCenter);
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  return label;
}

// A card that opens its screen: icon, bold title over the subtitle, and a chevron. It is a
// button, so Tab reaches it and Space or Enter opens it.
QPushButton* openCard(const MenuEntry& entry) {
  auto* card = new QPushButton;
  card->setObjectName(QStringLiteral("accessMenuCard"));
  // The button has no text of its own, as its words are child labels, so assistive tools need the
  // name set here.
  card->setAccessibleName(entry.title);
  card->setCursor(Qt::PointingHandCursor);
  card->setMinimumHeight(72);
  // A button keeps the height of its own text by default; this one takes what its wrapped
  // subtitle needs, a second line in a narrow window.
  card->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // The selector names the card itself, which keeps the border and the white background off the
  // labels inside it.
  card->setStyleSheet(
      QStringLiteral("QPushButton#accessMenuCard { background: white; border: 1px solid #E0E0E0; "
                     "border-radius: 12px; text-align: left; } "
                     "QPushButton#accessMenuCard:focus { border: 2px solid #1E90FF; }"));
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(16, 10, 16, 10);
  row->addWidget(icon(entry.icon, QColor(0x1E, 0x90, 0xFF), 28));
  auto* texts = new QVBoxLayout;
  texts->addWidget(text(entry.title, QStringLiteral("font-weight: bold; font-size: 15px;")));
  texts->addWidget(text(entry.subtitle, QStringLiteral("color: #616161;")));
  row->addLayout(texts, 1);
  row->addWidget(icon(QStringLiteral("go-next-symbolic"), QColor(0x75, 0x75, 0x75), 18));
  return card;
}

// The same card without the permission: grey, with a lock and the reason; it opens nothing.
QFrame* lockedCard(const MenuEntry& entry) {
  // A plain frame has no clicked signal and takes no focus by Tab, so this card needs no handler
  // that refuses.
  auto* card = new QFrame;
  card->setObjectName(QStringLiteral("lockedAccessMenuCard"));
  card->setAccessibleName(entry.title);
  card->setStyleSheet(
      QStringLiteral("QFrame#lockedAccessMenuCard { background: #F5F5F5; "
                     "border: 1px solid #E0E0E0; border-radius: 12px; }"));
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(16, 10, 16, 10);
  row->addWidget(icon(entry.icon, QColor(0x9E, 0x9E, 0x9E), 28));
  auto* texts = new QVBoxLayout;
  texts->addWidget(
      text(entry.title, QStringLiteral("font-weight: bold; font-size: 15px; color: #757575;")));
  // The reason stands where the open card has its subtitle, so both forms of a card keep the same
  // layout.
  texts->addWidget(text(entry.lockedLine, QStringLiteral("color: #9E9E9E;")));
  row->addLayout(texts, 1);
  auto* lock = new QLabel;
  lock->setPixmap(AppIcons::lock(QColor(0x9E, 0x9E, 0x9E), 18));
  row->addWidget(lock);
  return card;
}

QWidget* aboutCard() {
  struct Item {
    const char* icon;
    const char* title;
    const char* line;
  };
  static const Item items[] = {
      {"security-high-symbolic", "Roles",
       "Define what users can do. Each role has a set of permissions."},
      {"system-users-symbolic", "Users",
       "Assign roles to users. Users get all permissions from their role."},
      {"emblem-system-symbolic", "Permission Overrides",
       "Grant or deny specific permissions to individual users beyond their role."},
      {"view-refresh-symbolic", "Auto-Sync",
       "Permission changes sync automatically. Users may need to restart the app."},
  };
  auto* card = new QFrame;
  card->setObjectName(QStringLiteral("aboutAccessCard"));
  card->setStyleSheet(
      QStringLiteral("QFrame#aboutAccessCard { background: white; border: 1px solid #E0E0E0; "
                     "border-radius: 12px; } QFrame#aboutDivider { background: #EEEEEE; }"));
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(16, 8, 16, 8);
  bool first = true;
  // A divider goes in front of each item except the first, so four items get three dividers and
  // none hangs at either end.
  for (const Item& item : items) {
    if (!first) {
      auto* divider = new QFrame;
      divider->setObjectName(QStringLiteral("aboutDivider"));
      // One pixel high, the frame shows as a line through the background that the card's style
      // sheet gives to this object name.
      divider->setFixedHeight(1);
      column->addWidget(divider);
    }
    first = false;
    auto* row = new QHBoxLayout;
    row->addWidget(icon(QString::fromLatin1(item.icon), QColor(0x1E, 0x90, 0xFF), 22), 0,
                   Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->addWidget(text(QString::fromUtf8(item.title), QStringLiteral("font-weight: 600;")));
    texts->addWidget(text(QString::fromUtf8(item.line), QStringLiteral("color: #616161;")));
    row->addLayout(texts, 1);
    column->addLayout(row);
  }
  return card;
}

QLabel* sectionTitle(const QString& title) {
  auto* label = new QLabel(title);
  label->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 600; margin-top: 8px;"));
  return label;
}
}  // namespace

const QStringList& AccessControlSettingsPage::targetKeys() {
  // Collected once from the menu table: user_management, qr_generator, credentials, devices. A new
  // entry there appears here without a change.
  static const QStringList keys = [] {
    QStringList result;
    for (const MenuEntry& entry : menuEntries()) result << entry.key;
    return result;
  }();
  return keys;
}

AccessControlSettingsPage::AccessControlSettingsPage(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("accessControlSettingsPage"));
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(12);

  auto* header = new QHBoxLayout;
  header->addWidget(icon(QStringLiteral("security-high-symbolic"), QColor(0x1E, 0x90, 0xFF), 40));
  auto* headerTexts = new QVBoxLayout;
  headerTexts->addWidget(text(QStringLiteral("Access Control"),
                              QStringLiteral("font-size: 22px; font-weight: bold;")));
  headerTexts->addWidget(text(QStringLiteral("Manage who can access what in your business"),
                              QStringLiteral("color: #616161;")));
  header->addLayout(headerTexts, 1);
  column->addLayout(header);

  column->addWidget(sectionTitle(QStringLiteral("User Management")));
  for (const MenuEntry& entry : menuEntries()) {
    QPushButton* card = openCard(entry);
    const QString key = entry.key;
    connect(card, &QPushButton::clicked, this, [this, key] {
      // The navigator is looked up at the click, because the page has no place in a navigator's
      // widget tree yet while its constructor runs. Without one the click does nothing.
      if (Navigator* navigator = Navigator::of(this)) navigator->pushPage(key);
    });
    // All the cards hang on the same permission, the one the page registry also asks for on the
    // four target pages. This page itself is registered under a different one,
    // settings.manage_users, so a user can reach the menu and still find its cards locked.
    column->addWidget(
        new PermissionGate(QStringLiteral("admin.manage_users"), card, lockedCard(entry)));
  }
  column->addWidget(sectionTitle(QStringLiteral("About Access Control")));
  column->addWidget(aboutCard());
  // The stretch takes up spare height, so the cards stay at the top of a tall window instead of
  // spreading out.
  column->addStretch(1);

  auto* scroll = new QScrollArea;
  // The content follows the width of the viewport, which is what makes the wrapped labels break
  // their lines anew in a narrow window.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidget(content);
  PageScaffold::wrap(this, QStringLiteral("Access Control"), scroll);
}
