/*
 * Builds the settings cards for the app name, the receipt stamp, the tax and the fonts on top of
 * the shared AppState. Each card fills itself from the state in its constructor and writes changes
 * straight back to it; applyAccess() then opens or closes the card for editing. The name is saved
 * on request, the tax fields with each edit and the fonts on selection. The stamp and font cards
 * redraw when their notifier reports a change, so their saving code does not update the preview or
 * summary itself. Stamp work runs in coroutines that hold a guarded pointer to the card, because
 * the page may close while they wait.
 */
#include "widgets/settings_business_cards.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleValidator>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/detached.h"
#include "core/errors.h"
#include "core/number_text.h"
#include "platform/file_dialogs.h"
#include "platform/platform_services.h"
#include "ports/screen_font_download.h"
#include "ports/screen_ports.h"
#include "state/app_state.h"
#include "state/font_fallbacks.h"
#include "state/stamp_save_outcome.h"
#include "state/stamp_saving.h"
#include "state/tax_utils.h"
#include "viewmodels/error_sentences.h"
#include "widgets/app_icons.h"
#include "widgets/button_text.h"
#include "widgets/snack_bar_helper.h"
#include "widgets/stamp_image.h"

namespace {

const QColor kBlue(0x1E, 0x90, 0xFF);
const QColor kGreen(0x43, 0xA0, 0x47);

QLabel* greyNote(const QString& text) {
  auto* label = new QLabel(text);
  label->setWordWrap(true);
  label->setStyleSheet(QStringLiteral("color: #757575; font-size: 12px;"));
  return label;
}

QPushButton* button(const QString& objectName, const QString& text, const QString& style) {
  auto* b = new QPushButton(ButtonText::plain(text));
  b->setObjectName(objectName);
  b->setStyleSheet(style);
  b->setCursor(Qt::PointingHandCursor);
  return b;
}

// Clicking anywhere on the header row toggles the font card.
class ClickableRow : public QWidget {
 public:
  // The callback must not be empty, because calling an empty std::function throws.
  explicit ClickableRow(std::function<void()> onClick) : onClick_(std::move(onClick)) {
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    // Acts on the release of the left button; other buttons do nothing.
    if (event->button() == Qt::LeftButton) onClick_();
  }

 private:
  std::function<void()> onClick_;
};

}  // namespace

// ---- App Name

AppNameCard::AppNameCard(QWidget* parent)
    : SettingsCard(QStringLiteral("appNameCard"), QStringLiteral("user-home-symbolic"),
                   QStringLiteral("App Name"), kBlue, parent) {
  auto* row = new QHBoxLayout;
  field_ = new QLineEdit(AppState::instance().appNameNotifier.value());
  field_->setObjectName(QStringLiteral("appNameField"));
  field_->setPlaceholderText(QStringLiteral("Business / App Name"));
  field_->setToolTip(QStringLiteral("Business / App Name"));
  field_->setReadOnly(true);
  row->addWidget(field_, 1);
  pencil_ = new QToolButton;
  pencil_->setObjectName(QStringLiteral("editAppName"));
  pencil_->setIcon(AppIcons::themed(QStringLiteral("document-edit-symbolic")));
  pencil_->setToolTip(QStringLiteral("Edit name"));
  pencil_->setAutoRaise(true);
  connect(pencil_, &QToolButton::clicked, this, [this] { setEditing(true); });
  row->addWidget(pencil_);
  body()->addLayout(row);
  buttons_ = new QWidget;
  auto* buttonRow = new QHBoxLayout(buttons_);
  buttonRow->setContentsMargins(0, 0, 0, 0);
  auto* cancel =
      button(QStringLiteral("cancelAppName"), QStringLiteral("Cancel"), outlinedButtonStyle());
  auto* save = button(QStringLiteral("saveAppName"), QStringLiteral("Save"), filledButtonStyle());
  buttonRow->addWidget(cancel, 1);
  buttonRow->addWidget(save, 1);
  connect(cancel, &QPushButton::clicked, this, [this] {
    // The name is read from the notifier again instead of being remembered when editing began, so
    // Cancel shows the current name even if it changed in the meantime.
    field_->setText(AppState::instance().appNameNotifier.value());
    setEditing(false);
  });
  connect(save, &QPushButton::clicked, this, &AppNameCard::save);
  body()->addWidget(buttons_);
  // Puts the field, the pencil and the button row into the viewing state, so it has to follow
  // their creation.
  setEditing(false);
}

void AppNameCard::applyAccess(bool mayEdit) {
  mayEdit_ = mayEdit;
  // The mode stays the same; running it again is what brings the pencil in line with the new
  // right.
  setEditing(editing_);
}

void AppNameCard::setEditing(bool editing) {
  editing_ = editing;
  field_->setReadOnly(!editing);
  // The pencil and the button row exclude each other: the pencil shows while viewing, and then
  // only with the right to edit.
  pencil_->setVisible(!editing && mayEdit_);
  buttons_->setVisible(editing);
  if (editing) field_->setFocus();
}

void AppNameCard::save() {
  try {
    AppState::instance().setAppName(field_->text());
    setEditing(false);
  } catch (...) {
    // A refused save leaves the card in editing mode, as typed.
  }
}

// ---- Receipt Stamp

StampCard::StampCard(DesignerOpener openDesigner, QWidget* parent)
    : SettingsCard(QStringLiteral("stampCard"), QStringLiteral("image-x-generic-symbolic"),
                   QStringLiteral("Receipt Stamp"), QColor(0x79, 0x55, 0x48), parent),
      openDesigner_(std::move(openDesigner)) {
  // An empty holder whose row is emptied and filled again by redraw().
  preview_ = new QWidget;
  auto* previewRow = new QHBoxLayout(preview_);
  previewRow->setContentsMargins(0, 0, 0, 0);
  body()->addWidget(preview_);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(12);
  create_ =
      button(QStringLiteral("createStamp"), QStringLiteral("Create Stamp"), filledButtonStyle());
  upload_ =
      button(QStringLiteral("uploadStamp"), QStringLiteral("Upload Stamp"), outlinedButtonStyle());
  remove_ = button(QStringLiteral("removeStamp"), QStringLiteral("Remove"),
                   QStringLiteral("QPushButton { color: #D32F2F; border: none; padding: 8px; }"
                                  " QPushButton:disabled { color: #9E9E9E; }"));
  create_->setIcon(AppIcons::themed(QStringLiteral("applications-graphics")));
  // Without a designer to open, the button is hidden; createStamp() tests the same condition
  // before it starts.
  create_->setVisible(static_cast<bool>(openDesigner_));
  buttons->addStretch(1);
  buttons->addWidget(create_);
  buttons->addWidget(upload_);
  buttons->addWidget(remove_);
  buttons->addStretch(1);
  body()->addLayout(buttons);
  connect(create_, &QPushButton::clicked, this, [this] { detached(createStamp()); });
  connect(upload_, &QPushButton::clicked, this, [this] { detached(pickAndUpload()); });
  connect(remove_, &QPushButton::clicked, this, [this] { detached(removeStamp()); });
  // Saving and removing a stamp rely on this connection to refresh the preview. With the card as
  // receiver, the connection ends when the card is destroyed.
  connect(&AppState::instance().stampImageNotifier, &ChangeNotifier::changed, this,
          &StampCard::redraw);
  // Also sets the text of the upload button and the visibility of the remove button, so the
  // buttons must exist by now.
  redraw();
}

void StampCard::applyAccess(bool mayEdit) {
  mayEdit_ = mayEdit;
  // Passes the unchanged busy flag so that the buttons are worked out again with the new right.
  setBusy(busy_);
}

void StampCard::setBusy(bool busy) {
  busy_ = busy;
  // A button needs both the right to edit and an idle card. The end of an upload therefore does
  // not enable the buttons for a user who may not edit.
  for (QPushButton* b : {create_, upload_, remove_}) b->setEnabled(mayEdit_ && !busy_);
}

void StampCard::redraw() {
  QLayout* row = preview_->layout();
  // takeAt() hands over the layout item, which has to be deleted here, but it does not delete the
  // widget. The widget goes through deleteLater(), which waits for the event loop and so is sound
  // even when the redraw was started by a signal.
  while (QLayoutItem* item = row->takeAt(0)) {
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
  // No path, an empty path and a path of blanks all count as having no stamp.
  const QString stamp = AppState::instance().stampImagePath().value_or(QString()).trimmed();
  const bool hasStamp = !stamp.isEmpty();
  if (hasStamp) {
    auto fallback = [] {
      auto* missing = new QLabel;
      missing->setPixmap(AppIcons::themed(QStringLiteral("image-missing-symbolic")).pixmap(32, 32));
      return static_cast<QWidget*>(missing);
    };
    row->addWidget(new StampImage(stamp, 80, 80, StampImage::Fit::cover, fallback));
    auto* note =
        greyNote(QStringLiteral("This stamp will appear on all sale and purchase receipts."));
    note->setObjectName(QStringLiteral("stampNote"));
    row->addWidget(note);
  } else {
    auto* note = greyNote(QStringLiteral(
        "No stamp selected. You can upload a logo or signature to show on receipts."));
    note->setObjectName(QStringLiteral("stampNote"));
    row->addWidget(note);
  }
  upload_->setText(hasStamp ? QStringLiteral("Change Stamp") : QStringLiteral("Upload Stamp"));
  remove_->setVisible(hasStamp);
}

void StampCard::showMessage(const QString& text, bool success) {
  // Success gets a green background; otherwise no colour is passed and the snack bar decides.
  SnackBarHelper::show(
      this,
      SnackBar{.text = text, .background = success ? std::optional<QColor>(kGreen) : std::nullopt});
}

QCoro::Task<> StampCard::pickAndUpload() {
  AppState& state = AppState::instance();
  // Ends silently when there is no owner, when the platform offers no file dialogs, or when the
  // user picks nothing. The card becomes busy after these exits, so they have no flag to reset.
  if (state._ownerUidOrEmpty().isEmpty()) co_return;
  PlatformServices& services = PlatformServices::instance();
  if (!services.has<FileDialogs>()) co_return;
  const std::optional<QString> path = services.get<FileDialogs>().openFile(
      QStringLiteral("Choose a stamp picture"),
      QStringLiteral("Pictures (*.png *.jpg *.jpeg *.gif *.bmp *.webp)"));
  if (!path) co_return;
  setBusy(true);
  // Guards the card during the co_await below. If the card is destroyed meanwhile, the coroutine
  // can still resume, but it must not touch members; state refers to the shared AppState and not
  // to the card.
  QPointer<StampCard> self(this);
  try {
    const StampSaveOutcome outcome = co_await StampSaving::saveFromFile(state, *path);
    if (self) showOutcome(outcome);
  } catch (...) {
    const QString text = errorText(std::current_exception());
    if (self) showMessage(QStringLiteral("Failed to save stamp: ") + text, false);
  }
  // Reached after success and after failure, because the catch block does not return.
  if (self) setBusy(false);
}

QCoro::Task<> StampCard::createStamp() {
  // A second click while the designer opens would open it twice.
  if (designing_ || busy_ || !mayEdit_ || !openDesigner_) co_return;
  // A flag separate from busy_, since the buttons stay enabled while the designer is open. It is
  // set before the co_await so that a second click finds it.
  designing_ = true;
  QPointer<StampCard> self(this);
  const std::optional<QByteArray> png = co_await openDesigner_(this);
  if (!self) co_return;
  // Cleared before the test for a picture, so leaving the designer without one still allows it to
  // be opened again.
  designing_ = false;
  if (!png) co_return;
  setBusy(true);
  // A failure of the device's store is not shown here; it reaches the error log.
  std::exception_ptr failure;
  try {
    const StampSaveOutcome outcome =
        co_await StampSaving::savePicture(AppState::instance(), *png, QStringLiteral("png"));
    if (self) showOutcome(outcome);
  } catch (...) {
    // Kept and thrown again at the end, after the buttons have been released. Throwing from inside
    // this block would skip setBusy(false) and leave the card locked.
    failure = std::current_exception();
  }
  if (self) setBusy(false);
  if (failure) std::rethrow_exception(failure);
}

// An outcome of notSaved shows nothing. A failed cloud backup is not given the success colour,
// although the stamp has been kept on the device.
void StampCard::showOutcome(StampSaveOutcome outcome) {
  switch (outcome) {
    case StampSaveOutcome::notSaved:
      return;
    case StampSaveOutcome::savedOnDevice:
      showMessage(QStringLiteral("Stamp saved on this device."), true);
      return;
    case StampSaveOutcome::savedToCloud:
      showMessage(QStringLiteral("Stamp saved successfully."), true);
      return;
    case StampSaveOutcome::cloudBackupFailed:
      showMessage(QStringLiteral("Saved on this device. Cloud backup could not be completed."),
                  false);
      return;
  }
}

QCoro::Task<> StampCard::removeStamp() {
  // The card is not redrawn here; it follows the stamp notifier connected in the constructor.
  co_await AppState::instance().setStampFromUrl(QString(), true);
}

// ---- Tax System

TaxCard::TaxCard(QWidget* parent)
    : SettingsCard(QStringLiteral("taxCard"), QStringLiteral("x-office-document-symbolic"),
                   QStringLiteral("Tax System"), QColor(0x00, 0x96, 0x88), parent) {
  enabled_ = addSwitchRow(body(), QStringLiteral("taxSwitch"), QStringLiteral("Enable Tax in Sale"),
                          QStringLiteral("Tax will be added on top of sale total"));
  fields_ = new QWidget;
  auto* column = new QVBoxLayout(fields_);
  column->setContentsMargins(0, 0, 0, 0);
  percentage_ = new QLineEdit;
  percentage_->setObjectName(QStringLiteral("taxPercentage"));
  percentage_->setPlaceholderText(QStringLiteral("e.g. 18"));
  percentage_->setToolTip(QStringLiteral("Tax Percentage (%)"));
  percentage_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  column->addWidget(new QLabel(QStringLiteral("Tax Percentage (%)")));
  column->addWidget(percentage_);
  error_ = new QLabel;
  error_->setObjectName(QStringLiteral("taxError"));
  error_->setStyleSheet(QStringLiteral("color: #D32F2F; font-size: 12px;"));
  error_->hide();
  column->addWidget(error_);
  registration_ = new QLineEdit;
  registration_->setObjectName(QStringLiteral("taxRegistration"));
  registration_->setPlaceholderText(QStringLiteral("e.g. GSTIN"));
  column->addWidget(new QLabel(QStringLiteral("Tax Registration Number (Optional)")));
  column->addWidget(registration_);
  body()->addWidget(fields_);

  AppState& state = AppState::instance();
  try {
    // The three values are read before a widget is touched, so a failure in any of the reads
    // cannot leave the card half filled.
    const bool on = state.isTaxEnabled();
    const double percentage = state.getTaxPercentage();
    const QString number = state.getTaxRegistrationNumber();
    enabled_->setChecked(on);
    // A percentage of 0 is shown as an empty field, which lets the placeholder appear.
    percentage_->setText(percentage == 0 ? QString() : numberText(percentage));
    registration_->setText(number);
  } catch (...) {
    // A failed read leaves the card at its defaults.
  }
  // Called directly because the switch is not connected yet when its stored state is set.
  showFields();
  // Connected after the stored values are in place; otherwise setChecked() above would save while
  // the other fields were still empty.
  connect(enabled_, &QCheckBox::toggled, this, [this] {
    showFields();
    save();
  });
  // Saved on every keystroke, as the user types.
  connect(percentage_, &QLineEdit::textEdited, this, &TaxCard::save);
  // The textEdited signal comes from typing and not from setText(), so filling the fields from
  // code does not cause a save.
  connect(registration_, &QLineEdit::textEdited, this, &TaxCard::save);
}

void TaxCard::applyAccess(bool mayEdit) {
  enabled_->setEnabled(mayEdit);
  // The fields become read-only instead of disabled, so their text can still be selected and
  // copied.
  percentage_->setReadOnly(!mayEdit);
  registration_->setReadOnly(!mayEdit);
}

// Hiding the fields does not clear them: the texts are still passed on by save() and show again
// when the switch is turned back on.
void TaxCard::showFields() { fields_->setVisible(enabled_->isChecked()); }

void TaxCard::save() {
  const bool on = enabled_->isChecked();
  auto showError = [this](const std::optional<QString>& text) {
    error_->setText(text.value_or(QString()));
    error_->setVisible(text.has_value());
  };
  // The check is told whether tax is on. If it reports a problem, nothing is stored and the state
  // keeps its earlier settings while the user goes on typing.
  const std::optional<QString> invalid =
      TaxUtils::validateTaxPercentageText(percentage_->text(), on);
  // Runs for a valid text too: an empty optional clears the message left by an earlier keystroke.
  showError(invalid);
  if (invalid) return;
  try {
    // The switch, percentage and number are stored together, so an edit to the registration number
    // also passes through the percentage check above.
    AppState::instance().setTaxSettings(on, percentage_->text(), registration_->text());
  } catch (const ArgumentError& e) {
    showError(e.message());
  } catch (...) {
    showError(errorText(std::current_exception()));
  }
}

// ---- Font

QString FontCard::urduLabel(const QString& key) {
  if (key == QLatin1String("jameel")) return QStringLiteral("Jameel Noori Nastaleeq");
  if (key == QLatin1String("noto")) return QStringLiteral("Noto Nastaliq Urdu");
  if (key == QLatin1String("system")) return QStringLiteral("Default (System)");
  // An unknown key is shown as it is, so the summary does not go blank.
  return key;
}

FontCard::FontCard(QWidget* parent)
    : SettingsCard(QStringLiteral("fontCard"), QStringLiteral("font-x-generic-symbolic"),
                   QStringLiteral("Font"), QColor(0x67, 0x3A, 0xB7), parent) {
  // The whole header row toggles the card; the summary shows while it is closed.
  auto* toggle = new ClickableRow([this] {
    // Only the flag changes here; redraw() turns it into the arrow, the summary and the visible
    // body.
    open_ = !open_;
    redraw();
  });
  toggle->setObjectName(QStringLiteral("fontToggle"));
  auto* toggleRow = new QHBoxLayout(toggle);
  toggleRow->setContentsMargins(0, 0, 0, 0);
  summary_ = new QLabel;
  summary_->setObjectName(QStringLiteral("fontSummary"));
  summary_->setStyleSheet(QStringLiteral("color: #757575; font-size: 12px;"));
  toggleRow->addWidget(summary_, 1);
  arrow_ = new QLabel;
  arrow_->setObjectName(QStringLiteral("fontArrow"));
  // At the right end whether or not the summary shows beside it.
  toggleRow->addWidget(arrow_, 0, Qt::AlignRight);
  header()->addWidget(toggle, 1);
  expanded_ = new QWidget;
  auto* column = new QVBoxLayout(expanded_);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(new QLabel(QStringLiteral("English Font")));
  english_ = new QComboBox;
  english_->setObjectName(QStringLiteral("englishFont"));
  for (const char* family : {"Poppins", "Roboto", "Open Sans", "Lato", "Nunito"}) {
    english_->addItem(QString::fromLatin1(family), QString::fromLatin1(family));
  }
  column->addWidget(english_);
  column->addWidget(new QLabel(QStringLiteral("Urdu Font")));
  urdu_ = new QComboBox;
  urdu_->setObjectName(QStringLiteral("urduFont"));
  for (const char* key : {"jameel", "noto", "system"}) {
    // The label is for display, while the key travels as item data. Choosing "Noto Nastaliq Urdu"
    // therefore passes "noto" to changeFonts().
    urdu_->addItem(urduLabel(QString::fromLatin1(key)), QString::fromLatin1(key));
  }
  column->addWidget(urdu_);
  column->addWidget(greyNote(
      QStringLiteral("English text uses the English font; Urdu text uses the Urdu font.")));
  body()->addWidget(expanded_);
  // Each box passes its own font and an empty optional for the other, which means keep the other.
  // The activated signal needs a choice by the user, so the selection made in redraw() does not
  // save anything.
  connect(english_, &QComboBox::activated, this,
          [this](int index) { changeFonts(english_->itemData(index).toString(), std::nullopt); });
  connect(urdu_, &QComboBox::activated, this,
          [this](int index) { changeFonts(std::nullopt, urdu_->itemData(index).toString()); });
  connect(&AppState::instance().fontSettingsNotifier, &ChangeNotifier::changed, this,
          &FontCard::redraw);
  // Must come after both boxes are filled, since it looks up the stored fonts in them.
  redraw();
}

void FontCard::applyAccess(bool mayEdit) {
  english_->setEnabled(mayEdit);
  urdu_->setEnabled(mayEdit);
}

void FontCard::redraw() {
  const FontSettings& fonts = AppState::instance().fontSettingsNotifier.value();
  summary_->setText(fonts.english + QStringLiteral("  ·  ") + urduLabel(fonts.urdu));
  summary_->setVisible(!open_);
  arrow_->setPixmap(AppIcons::themed(open_ ? QStringLiteral("go-up-symbolic")
                                           : QStringLiteral("go-down-symbolic"))
                        .pixmap(18, 18));
  expanded_->setVisible(open_);
  // findData() gives -1 for a font that is not in the list, and max() turns that into 0. The box
  // then shows its first entry, Poppins, while the summary still names the stored font; the
  // setting itself is not changed.
  english_->setCurrentIndex(std::max(0, english_->findData(fonts.english)));
  // The stored key is normalized before the lookup, while the summary above uses it as stored.
  urdu_->setCurrentIndex(
      std::max(0, urdu_->findData(FontFallbacks::normalizeUrduFont(fonts.urdu))));
}

void FontCard::changeFonts(std::optional<QString> english, std::optional<QString> urdu) {
  AppState& state = AppState::instance();
  // A copy, not a reference, so the values stay the same while the state is being changed.
  const FontSettings current = state.fontSettingsNotifier.value();
  try {
    // Picking Lato while the Urdu font is "noto" stores Lato and "noto".
    state.setFontSettings(english.value_or(current.english), urdu.value_or(current.urdu));
  } catch (...) {
    SnackBarHelper::show(this, SnackBar{.text = QStringLiteral("Could not change font: ") +
                                                errorText(std::current_exception())});
    // The box already shows the refused choice, so it is set back to the stored font. The return
    // then keeps a refused choice from starting a download.
    redraw();
    return;
  }
  ScreenFontDownload& jameel = ScreenPorts::fontDownload();
  // An empty optional does not equal the key, so a change of the English font goes no further. The
  // same holds for the other Urdu fonts and for a font that is already loaded.
  if (urdu == QStringLiteral("jameel") && !jameel.loaded()) {
    if (state.isOfflineMode()) {
      SnackBarHelper::show(
          this, SnackBar{.text = QStringLiteral("Jameel will download next time you open the app "
                                                "online — using Noto for now.")});
    } else {
      // The download runs on its own and this function returns at once; the font choice has
      // already been stored above.
      startDetached(jameel.ensureDownloaded(), QStringLiteral("Urdu font download"));
    }
  }
}
