/*
 * Lets someone who may manage users set whether each permission of one user follows the role, is
 * granted or is denied. The constructor builds the drop-downs before it calls load(), which reads
 * the stored overrides into choices_ and shows them. A pick goes through setChoice() into choices_
 * only; save() turns loaded_ and choices_ into a plan, waits for the service to write it and loads
 * again, so that both match the store. loadedOk_ and saving_ together decide whether a save is
 * possible.
 */
#include "access_control/presentation/pages/user_overrides_page.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "access_control/application/access_admin_service.h"
#include "access_control/application/permission_service.h"
#include "access_control/application/user_list.h"
#include "core/detached.h"
#include "viewmodels/error_text.h"
#include "widgets/page_scaffold.h"
#include "widgets/snack_bar_helper.h"

namespace {
// The order must follow the values of OverrideChoice, since indexOf() and choiceAt() cast between
// a label's index and the enum.
const QStringList kChoiceLabels = {QStringLiteral("Role"), QStringLiteral("Grant"),
                                   QStringLiteral("Deny")};

int indexOf(OverrideChoice choice) { return static_cast<int>(choice); }
OverrideChoice choiceAt(int index) { return static_cast<OverrideChoice>(index); }

// std::unique drops only neighbouring duplicates, so the names are sorted first: b, a, b becomes
// a, b, b and then a, b.
QStringList sortedUnique(QStringList names) {
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}
}  // namespace

UserOverridesPage::UserOverridesPage(AppUser user, QWidget* parent)
    : QWidget(parent),
      user_(std::move(user)),
      stack_(new QStackedWidget),
      loadError_(new QLabel),
      save_(new QPushButton(tr("SAVE"))) {
  setObjectName(QStringLiteral("userOverridesPage"));
  loadError_->setObjectName(QStringLiteral("overridesLoadError"));
  loadError_->setAlignment(Qt::AlignCenter);
  loadError_->setWordWrap(true);
  loadError_->setStyleSheet(QStringLiteral("color: #D32F2F;"));
  // load() picks these pages by index: 0 is the error text, 1 the groups.
  stack_->addWidget(loadError_);
  stack_->addWidget(buildGroups());

  save_->setObjectName(QStringLiteral("saveOverridesButton"));
  save_->setToolTip(tr("Save (Ctrl+S)"));
  connect(save_, &QPushButton::clicked, this, [this] { detached(save()); });
  auto* shortcut = new QShortcut(QKeySequence::Save, this);
  shortcut->setContext(Qt::WidgetWithChildrenShortcut);
  connect(shortcut, &QShortcut::activated, this, [this] {
    // A shortcut is not held back by the disabled button, so the handler checks it.
    if (save_->isEnabled()) detached(save());
  });
  QHBoxLayout* actions =
      PageScaffold::wrap(this, userDisplayName(user_) + tr(" Overrides"), stack_);
  actions->addWidget(save_);
  load();
}

QWidget* UserOverridesPage::buildGroups() {
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(16, 8, 16, 16);
  auto* email = new QLabel(user_.email);
  email->setObjectName(QStringLiteral("overridesEmail"));
  email->setStyleSheet(QStringLiteral("color: #757575; font-size: 12px;"));
  column->addWidget(email);
  for (const OverridePermissionGroup& group : overridePermissionGroups()) {
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("overrideGroup"));
    card->setStyleSheet(
        QStringLiteral("QFrame#overrideGroup { background: white; "
                       "border: 1px solid #E0E0E0; border-radius: 10px; }"));
    auto* cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(8, 4, 8, 4);
    auto* header = new QToolButton;
    header->setObjectName(QStringLiteral("overrideGroupHeader"));
    header->setText(group.label);
    header->setCheckable(true);
    header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    header->setArrowType(Qt::RightArrow);
    header->setAutoRaise(true);
    header->setStyleSheet(QStringLiteral("font-weight: 600;"));
    header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* rows = new QWidget;
    auto* rowsColumn = new QVBoxLayout(rows);
    rowsColumn->setContentsMargins(8, 0, 8, 4);
    // Duplicates are dropped within one group only; a name listed in two groups gets a box in
    // each.
    for (const QString& name : sortedUnique(group.permissions)) {
      auto* line = new QHBoxLayout;
      auto* label = new QLabel(name);
      label->setObjectName(QStringLiteral("overridePermission"));
      auto* box = new QComboBox;
      box->setObjectName(QStringLiteral("overrideChoice"));
      box->setAccessibleName(name);
      box->addItems(kChoiceLabels);
      box->setFrame(false);
      // activated comes only from the user's pick, not from setCurrentIndex(), so setChoice() can
      // set the boxes without being called again.
      connect(box, &QComboBox::activated, this,
              [this, name](int index) { setChoice(name, choiceAt(index)); });
      boxes_.insert(name, box);
      line->addWidget(label, 1);
      line->addWidget(box);
      rowsColumn->addLayout(line);
    }
    rows->setVisible(false);
    connect(header, &QToolButton::toggled, rows, [header, rows](bool open) {
      rows->setVisible(open);
      header->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    });
    headers_.append(header);
    cardColumn->addWidget(header);
    cardColumn->addWidget(rows);
    column->addWidget(card);
  }
  column->addStretch(1);
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidget(content);
  return scroll;
}

QList<QComboBox*> UserOverridesPage::choiceBoxes(const QString& permission) const {
  return boxes_.values(permission);
}

// Records the choice and brings every box of the permission in line, so that a permission listed
// in two groups does not show two different answers.
void UserOverridesPage::setChoice(const QString& permission, OverrideChoice choice) {
  choices_[permission] = choice;
  for (QComboBox* box : boxes_.values(permission)) box->setCurrentIndex(indexOf(choice));
}

void UserOverridesPage::showError(const QString& text) {
  SnackBarHelper::show(this, SnackBar{.text = text, .background = QColor(0xD3, 0x2F, 0x2F)});
}

void UserOverridesPage::setSaving(bool saving) {
  saving_ = saving;
  // Saving needs a successful load as well, so the end of a save does not enable the button when
  // the reload after it failed.
  save_->setEnabled(!saving && loadedOk_);
  save_->setText(saving ? tr("Saving…") : tr("SAVE"));
}

void UserOverridesPage::load() {
  try {
    loaded_ = AccessAdminService::instance().loadOverrides(user_.userId);
    choices_ = choicesFromOverrides(loaded_);
    for (auto it = choices_.cbegin(); it != choices_.cend(); ++it) setChoice(it.key(), it.value());
    loadedOk_ = true;
    stack_->setCurrentIndex(1);
  } catch (const std::exception& e) {
    // Without the stored overrides a save would drop them, so there is nothing to save.
    loadedOk_ = false;
    loadError_->setText(tr("Failed to load overrides: ") + errorText(e));
    stack_->setCurrentIndex(0);
  }
  // Applies the new loadedOk_ to the button and keeps saving_ as it is, because save() calls
  // load() before its own saving is over.
  setSaving(saving_);
}

QCoro::Task<> UserOverridesPage::save() {
  // The page can be destroyed while the service works, so after the wait this pointer is checked
  // before any member is touched.
  QPointer<UserOverridesPage> self(this);
  if (saving_ || !loadedOk_) co_return;
  // The permission may have been withdrawn since the page was opened, so it is asked again at each
  // save.
  if (!PermissionService::instance().state().can(QStringLiteral("admin.manage_users"))) {
    showError(tr("You no longer have permission to manage users."));
    co_return;
  }
  AccessAdminService& service = AccessAdminService::instance();
  const QString owner = service.overridesOwnerFor(user_);
  if (owner.isEmpty()) {
    showError(tr("Missing owner scope."));
    co_return;
  }
  setSaving(true);
  // The plan is fixed before the wait and lives in the coroutine's frame, so it stays valid until
  // the service is done.
  OverrideSavePlan plan = planOverrideSave(user_, owner, loaded_, choices_, DateTime::now());
  try {
    const AccessAdminService::Outcome outcome = co_await service.saveOverrides(plan, owner);
    if (!self) co_return;
    // The next plan must start from the user as this save left them, not as the page was opened
    // with.
    user_ = plan.user;
    if (outcome == AccessAdminService::Outcome::done) {
      SnackBarHelper::show(this, SnackBar{.text = tr("Permission overrides saved."),
                                          .background = QColor(0x38, 0x8E, 0x3C)});
    } else {
      showError(tr("Overrides saved locally, but cloud update failed. Sync will retry."));
    }
    // loaded_ must be what the store now holds, because the next plan is worked out from it.
    load();
  } catch (const std::exception& e) {
    // Nothing was written: the choices stay on screen for another try.
    if (self) showError(tr("Failed to save overrides: ") + errorText(e));
  }
  if (self) setSaving(false);
}
