/*
 * Lets the user design a stamp with a live preview and renders it to PNG bytes on a worker thread.
 * Text fields, quick words, template tiles, ink swatches and switches all lead to setDesign, which
 * stores the new design and redraws the pictures and selection marks. The filling_ flag marks
 * changes made by the code itself, so they do not come back as user edits. Saving hands copies of
 * the design and fonts to the worker and returns through a watcher to onSaved or an error text.
 * Closing goes through requestClose, which asks first when the design is dirty.
 */
#include "pages/stamp/stamp_builder_body.h"

#include <QApplication>
#include <QCheckBox>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "core/detached.h"
#include "pages/stamp/stamp_preview.h"
#include "state/app_state.h"
#include "utils/stamp_painter.h"
#include "viewmodels/stamp_builder_rules.h"
#include "widgets/app_icons.h"
#include "widgets/busy_spinner.h"
#include "widgets/dialog_route.h"
#include "widgets/flow_layout.h"
#include "widgets/settings_card.h"

namespace {

// The order here is the order of the tiles in the strip, as the array below gives that of the
// swatches. A value left out cannot be chosen in the form.
constexpr StampTemplate kTemplates[] = {StampTemplate::originalRing, StampTemplate::guaranteeSeal,
                                        StampTemplate::completeBanner,
                                        StampTemplate::diagonalBanner};
constexpr StampColor kInks[] = {StampColor::red, StampColor::black, StampColor::blue,
                                StampColor::green, StampColor::gold};

// What the worker hands back: the bytes, or none when the render failed.
struct RenderOutcome {
  std::optional<QByteArray> bytes;
};

QLabel* sectionLabel(const QString& text) {
  auto* label = new QLabel(text);
  label->setObjectName(QStringLiteral("stampSection"));
  label->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: 600; color: #212121;"));
  return label;
}

QByteArray renderWithDefault(const StampDesign& design, const std::optional<QString>& family,
                             const QStringList& fallback) {
  return renderStampToPng(design, family, fallback);
}

}  // namespace

// Members are initialised in the order the class declares them, so settings_ has to come before
// initial_, and initial_ before design_, since each is read by the next.
StampBuilderBody::StampBuilderBody(Settings settings, QWidget* parent)
    : QWidget(parent),
      settings_(std::move(settings)),
      initial_(StampBuilderRules::defaultDesign(settings_.initialTopText)),
      design_(initial_) {
  setObjectName(QStringLiteral("stampBuilderBody"));
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral(
      "#stampBuilderBody, #stampForm, #stampFormBody, #stampTemplateStrip, #stampTemplateRow"
      " { background: white; }"));
  // Filled in once here, so save() can call the renderer without testing for an empty function.
  if (!settings_.renderer) settings_.renderer = renderWithDefault;
  // The fonts must be known before buildPreview, which makes its first painter from them.
  readFonts();

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  if (settings_.asPanel) column->addWidget(buildHeader());
  column->addWidget(buildPreview());
  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("stampForm"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidget(buildForm());
  // Only the form takes the spare height and scrolls; the preview above and the action bar below
  // stay in view.
  column->addWidget(scroll, 1);
  column->addWidget(buildActionBar());

  // The widgets exist from here on. Filling the fields does not go through setDesign, so pictures
  // and selection are refreshed explicitly.
  fillFields();
  refreshPictures();
  refreshSelection();
  // A new Urdu font choice changes the families the stamp is drawn with.
  connect(&AppState::instance().fontSettingsNotifier, &ChangeNotifier::changed, this, [this] {
    readFonts();
    refreshPictures();
  });
}

QWidget* StampBuilderBody::buildHeader() {
  auto* header = new QWidget;
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(20, 14, 12, 6);
  auto* title = new QLabel(QStringLiteral("Create Stamp"));
  title->setObjectName(QStringLiteral("stampBuilderTitle"));
  title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 600;"));
  row->addWidget(title, 1);
  // This button is made only in panel mode, which is why setSaving tests it before use.
  closeButton_ = new QToolButton;
  closeButton_->setObjectName(QStringLiteral("stampClose"));
  closeButton_->setIcon(AppIcons::themed(QStringLiteral("window-close")));
  closeButton_->setToolTip(QStringLiteral("Close"));
  closeButton_->setAutoRaise(true);
  connect(closeButton_, &QToolButton::clicked, this, &StampBuilderBody::requestClose);
  row->addWidget(closeButton_);
  return header;
}

QWidget* StampBuilderBody::buildPreview() {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(16, 12, 16, 8);
  column->setSpacing(6);
  preview_ = new StampPreview(StampPainter(design_, fontFamily_, fontFallback_));
  column->addWidget(preview_, 0, Qt::AlignHCenter);
  auto* caption = new QLabel(QStringLiteral("Transparent background"));
  caption->setObjectName(QStringLiteral("stampPreviewCaption"));
  caption->setStyleSheet(QStringLiteral("color: #757575; font-size: 12px;"));
  column->addWidget(caption, 0, Qt::AlignHCenter);
  error_ = new QLabel;
  error_->setObjectName(QStringLiteral("stampError"));
  error_->setAlignment(Qt::AlignCenter);
  error_->setWordWrap(true);
  error_->setStyleSheet(QStringLiteral("color: #D32F2F; font-size: 13px;"));
  error_->hide();
  column->addWidget(error_);
  return box;
}

// The change function turns the typed text into a set of changes with one field filled, and
// copyWith keeps the rest of the design. Typing "PAID" in the centre field therefore replaces
// centerText and leaves top, bottom and supporting text as they are.
QLineEdit* StampBuilderBody::addTextField(
    QLayout* layout, const QString& name, const QString& label,
    std::function<StampDesign::Changes(const QString&)> change) {
  auto* field = new QLineEdit;
  field->setObjectName(name);
  field->setPlaceholderText(label);
  field->setAccessibleName(label);
  field->setToolTip(label);
  field->setMaxLength(StampBuilderRules::kTextMaxLength);
  field->setInputMethodHints(Qt::ImhPreferUppercase | Qt::ImhNoPredictiveText);
  auto* caption = new QLabel(label);
  caption->setStyleSheet(QStringLiteral("color: #616161; font-size: 12px;"));
  layout->addWidget(caption);
  layout->addWidget(field);
  connect(field, &QLineEdit::textChanged, this, [this, change](const QString& text) {
    // Text written by fillFields already comes from design_, so it must not be applied to it
    // again.
    if (filling_) return;
    setDesign(design_.copyWith(change(text)));
  });
  return field;
}

QWidget* StampBuilderBody::buildForm() {
  auto* form = new QWidget;
  form->setObjectName(QStringLiteral("stampFormBody"));
  form->setAttribute(Qt::WA_StyledBackground);
  auto* column = new QVBoxLayout(form);
  column->setContentsMargins(16, 8, 16, 16);
  column->setSpacing(8);

  column->addWidget(sectionLabel(QStringLiteral("Text")));
  addTextFields(column);

  column->addSpacing(8);
  column->addWidget(sectionLabel(QStringLiteral("Style")));
  column->addWidget(buildTemplateStrip());

  column->addSpacing(4);
  column->addWidget(sectionLabel(QStringLiteral("Color")));
  column->addWidget(buildInkSwatches());

  column->addSpacing(4);
  addSwitches(column);
  column->addStretch(1);
  return form;
}

void StampBuilderBody::addTextFields(QVBoxLayout* column) {
  center_ = addTextField(column, QStringLiteral("stampCenterText"), QStringLiteral("Center text"),
                         [](const QString& t) { return StampDesign::Changes{.centerText = t}; });
  // The layout follows the order of these calls, so the quick words appear directly under the
  // centre field they fill.
  column->addWidget(buildQuickWords());
  top_ = addTextField(column, QStringLiteral("stampTopText"), QStringLiteral("Top text"),
                      [](const QString& t) { return StampDesign::Changes{.topText = t}; });
  bottom_ = addTextField(column, QStringLiteral("stampBottomText"), QStringLiteral("Bottom text"),
                         [](const QString& t) { return StampDesign::Changes{.bottomText = t}; });
  sub_ = addTextField(column, QStringLiteral("stampSubText"),
                      QStringLiteral("Supporting text (optional)"),
                      [](const QString& t) { return StampDesign::Changes{.subText = t}; });
}

QWidget* StampBuilderBody::buildQuickWords() {
  auto* chipBox = new QWidget;
  auto* chips = new FlowLayout(chipBox, 8);
  for (const QString& word : StampBuilderRules::quickWords()) {
    auto* chip = new QPushButton(word);
    chip->setObjectName(QStringLiteral("stampQuickWord"));
    chip->setCursor(Qt::PointingHandCursor);
    chip->setStyleSheet(QStringLiteral(
        "QPushButton { background: #F5F5F5; border: 1px solid #E0E0E0; border-radius: 8px;"
        " padding: 6px 12px; font-size: 12px; } QPushButton:hover { background: #E3F2FD; }"));
    // The word is put into the field and not straight into the design: textChanged then updates
    // the design, and field and design stay equal. The word is captured by value because the loop
    // variable ends with each pass.
    connect(chip, &QPushButton::clicked, this, [this, word] { center_->setText(word); });
    chips->addWidget(chip);
    chips_.append(chip);
  }
  return chipBox;
}

QWidget* StampBuilderBody::buildTemplateStrip() {
  auto* strip = new QScrollArea;
  strip->setObjectName(QStringLiteral("stampTemplateStrip"));
  strip->setFixedHeight(96);
  strip->setFrameShape(QFrame::NoFrame);
  strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  strip->setWidgetResizable(true);
  auto* tileRow = new QWidget;
  tileRow->setObjectName(QStringLiteral("stampTemplateRow"));
  tileRow->setAttribute(Qt::WA_StyledBackground);
  auto* tiles = new QHBoxLayout(tileRow);
  tiles->setContentsMargins(0, 6, 0, 6);
  tiles->setSpacing(10);
  for (const StampTemplate t : kTemplates) {
    auto* tile = new StampTemplateTile(t);
    // The click does not mark the tile itself; refreshSelection does that from the design.
    // Clicking the template already in use changes nothing, because setDesign returns early.
    connect(tile, &QAbstractButton::clicked, this,
            [this, t] { setDesign(design_.copyWith({.stampTemplate = t})); });
    tiles->addWidget(tile);
    tiles_.append(tile);
  }
  tiles->addStretch(1);
  strip->setWidget(tileRow);
  return strip;
}

QWidget* StampBuilderBody::buildInkSwatches() {
  auto* inkBox = new QWidget;
  auto* inks = new FlowLayout(inkBox, 12);
  for (const StampColor c : kInks) {
    auto* swatch = new InkSwatch(c);
    // The ink works like the template: the click changes the design, and the selection ring
    // follows from it.
    connect(swatch, &QAbstractButton::clicked, this,
            [this, c] { setDesign(design_.copyWith({.color = c})); });
    inks->addWidget(swatch);
    swatches_.append(swatch);
  }
  return inkBox;
}

void StampBuilderBody::addSwitches(QVBoxLayout* column) {
  stars_ = addSwitchRow(column, QStringLiteral("stampStars"), QStringLiteral("Stars"),
                        QStringLiteral("Fill empty top/bottom with stars"));
  distressed_ =
      addSwitchRow(column, QStringLiteral("stampDistressed"), QStringLiteral("Distressed"),
                   QStringLiteral("Worn rubber-stamp texture"));
  // Both handlers skip changes made while filling_ is set, which is how refreshSelection can set
  // the boxes without starting another round.
  connect(stars_, &QCheckBox::toggled, this, [this](bool on) {
    if (!filling_) setDesign(design_.copyWith({.stars = on}));
  });
  connect(distressed_, &QCheckBox::toggled, this, [this](bool on) {
    if (!filling_) setDesign(design_.copyWith({.distressed = on}));
  });
}

QWidget* StampBuilderBody::buildActionBar() {
  auto* bar = new QFrame;
  bar->setObjectName(QStringLiteral("stampActionBar"));
  bar->setStyleSheet(
      QStringLiteral("#stampActionBar { background: white; border-top: 1px solid #E0E0E0; }"));
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(16, 10, 16, 10);
  row->setSpacing(8);
  resetButton_ =
      new QPushButton(AppIcons::themed(QStringLiteral("view-refresh")), QStringLiteral("Reset"));
  resetButton_->setObjectName(QStringLiteral("stampReset"));
  resetButton_->setStyleSheet(
      QStringLiteral("QPushButton { border: none; color: #1E90FF; padding: 8px 10px; }"
                     " QPushButton:disabled { color: #9E9E9E; }"));
  cancelButton_ = new QPushButton(QStringLiteral("Cancel"));
  cancelButton_->setObjectName(QStringLiteral("stampCancel"));
  cancelButton_->setStyleSheet(QStringLiteral(
      "QPushButton { background: white; border: 1px solid #9E9E9E; border-radius: 8px;"
      " padding: 8px 16px; } QPushButton:disabled { color: #9E9E9E; border-color: #E0E0E0; }"));
  saveButton_ =
      new QPushButton(AppIcons::themed(QStringLiteral("object-select")), QStringLiteral("Save"));
  saveButton_->setObjectName(QStringLiteral("stampSave"));
  saveButton_->setStyleSheet(filledButtonStyle());
  // The progress ring sits inside the button, left of "Saving…".
  auto* inside = new QHBoxLayout(saveButton_);
  inside->setContentsMargins(12, 0, 0, 0);
  // The ring lives in a layout inside the button and is hidden until setSaving shows it; the
  // stretch after it keeps it at the left edge.
  spinner_ = new BusySpinner(14, Qt::white);
  spinner_->hide();
  inside->addWidget(spinner_, 0, Qt::AlignVCenter);
  inside->addStretch(1);
  for (QPushButton* b : {resetButton_, cancelButton_, saveButton_}) {
    b->setCursor(Qt::PointingHandCursor);
  }
  row->addWidget(resetButton_);
  row->addStretch(1);
  row->addWidget(cancelButton_);
  row->addWidget(saveButton_);
  connect(resetButton_, &QPushButton::clicked, this, &StampBuilderBody::reset);
  connect(cancelButton_, &QPushButton::clicked, this, &StampBuilderBody::requestClose);
  connect(saveButton_, &QPushButton::clicked, this, &StampBuilderBody::save);
  return bar;
}

// Takes the first family of the application font, or its plain family name when the list is empty.
// An empty name becomes no family at all, so the renderer can tell "none" from a name. The results
// are cached, so refreshPictures must follow for them to be seen.
void StampBuilderBody::readFonts() {
  const QStringList families = QApplication::font().families();
  fontFamily_ = families.isEmpty() ? std::optional<QString>(QApplication::font().family())
                                   : std::optional<QString>(families.first());
  if (fontFamily_ && fontFamily_->isEmpty()) fontFamily_.reset();
  fontFallback_ =
      StampBuilderRules::fontFallback(AppState::instance().fontSettingsNotifier.value().urdu);
}

void StampBuilderBody::setDesign(StampDesign design) {
  // An unchanged design stops here, which saves redrawing the preview and every tile.
  if (design == design_) return;
  design_ = std::move(design);
  // The text fields are not written back: the text came from them, and setText would move the
  // cursor to the end while the user types.
  refreshPictures();
  refreshSelection();
}

void StampBuilderBody::refreshPictures() {
  // Painters are made from the design and fonts as they are now, so this has to be called after
  // either changes.
  preview_->setPainter(StampPainter(design_, fontFamily_, fontFallback_));
  for (StampTemplateTile* tile : tiles_) tile->showDesign(design_, fontFamily_, fontFallback_);
}

void StampBuilderBody::refreshSelection() {
  for (StampTemplateTile* tile : tiles_) {
    tile->setSelected(tile->stampTemplate() == design_.stampTemplate);
  }
  for (InkSwatch* swatch : swatches_) swatch->setSelected(swatch->color() == design_.color);
  // setChecked emits toggled when the state changes, for example when a reset turns a switch off.
  // The flag stops that signal from calling setDesign from within the refresh.
  filling_ = true;
  stars_->setChecked(design_.stars);
  distressed_->setChecked(design_.distressed);
  filling_ = false;
}

void StampBuilderBody::fillFields() {
  // Without the flag each of the four setText calls could trigger a full redraw. The flag is a
  // plain bool cleared at the end, so fillFields and refreshSelection must run one after the other
  // and not inside each other.
  filling_ = true;
  center_->setText(design_.centerText);
  top_->setText(design_.topText);
  bottom_->setText(design_.bottomText);
  sub_->setText(design_.subText);
  filling_ = false;
}

void StampBuilderBody::setSaving(bool saving) {
  saving_ = saving;
  // Only the buttons are locked. The form stays editable, but the running render works on its own
  // copy of the design and does not see later edits.
  for (QPushButton* b : {resetButton_, cancelButton_, saveButton_}) b->setEnabled(!saving);
  if (closeButton_) closeButton_->setEnabled(!saving);
  saveButton_->setText(saving ? QStringLiteral("Saving…") : QStringLiteral("Save"));
  saveButton_->setIcon(saving ? QIcon() : AppIcons::themed(QStringLiteral("object-select")));
  spinner_->setVisible(saving);
}

// Passing none clears the text and hides the label, so it takes no room in the preview box.
void StampBuilderBody::setError(std::optional<QString> text) {
  errorText_ = std::move(text);
  error_->setText(errorText_.value_or(QString()));
  error_->setVisible(errorText_.has_value());
}

void StampBuilderBody::reset() {
  if (saving_) return;
  // The design is set directly and not through setDesign, since the error must be cleared and the
  // fields refilled even when the design is already the default.
  design_ = StampBuilderRules::defaultDesign(settings_.initialTopText);
  setError(std::nullopt);
  fillFields();
  refreshPictures();
  refreshSelection();
}

void StampBuilderBody::save() {
  // A second click while the first render runs would save twice.
  if (saving_) return;
  setSaving(true);
  setError(std::nullopt);
  // The watcher dies with the body, so a body closed meanwhile never sees the result.
  auto* watcher = new QFutureWatcher<RenderOutcome>(this);
  // Connected before the future is set, so even a render that finishes at once is reported. The
  // handler runs on the body's thread, where it may touch widgets.
  connect(watcher, &QFutureWatcher<RenderOutcome>::finished, this, [this, watcher] {
    // The watcher is the sender of this signal, so it is deleted later and its result can still be
    // read below.
    watcher->deleteLater();
    const RenderOutcome outcome = watcher->result();
    if (!isVisible()) return;
    // Empty bytes count as a failure just like none. The buttons come back and the design is
    // untouched, so the user can try again.
    if (!outcome.bytes || outcome.bytes->isEmpty()) {
      setSaving(false);
      setError(StampBuilderRules::saveErrorText());
      return;
    }
    // Saving stays on: the designer closes with the bytes.
    if (settings_.onSaved) settings_.onSaved(*outcome.bytes);
  });
  // The worker gets copies of everything it needs and no pointer to the body, so it can finish
  // even if the body has been destroyed.
  watcher->setFuture(
      QtConcurrent::run([render = settings_.renderer, design = design_, family = fontFamily_,
                         fallback = fontFallback_]() -> RenderOutcome {
        // An exception leaving the worker would be thrown again by watcher->result() in the
        // handler above. Here it becomes an outcome without bytes and takes the normal error path.
        try {
          return {render(design, family, fallback)};
        } catch (...) {
          return {};
        }
      }));
}

void StampBuilderBody::requestClose() {
  // Escape arrives here even while the buttons are disabled, so saving_ has to be tested. asking_
  // stops a second Escape or click from opening another question on top of the first.
  if (saving_ || asking_) return;
  if (!isDirty()) {
    if (settings_.onCancel) settings_.onCancel();
    return;
  }
  detached(confirmAndClose());
}

QCoro::Task<> StampBuilderBody::confirmAndClose() {
  asking_ = true;
  // The body can be destroyed while the question is open, and the coroutine would then resume with
  // a dangling this. The pointer is therefore tested before any member is touched.
  QPointer<StampBuilderBody> self(this);
  const bool discard = co_await confirmDialog(
      this, QStringLiteral("Discard stamp?"), QStringLiteral("Your stamp design will be lost."),
      QStringLiteral("Keep editing"), QStringLiteral("Discard"));
  if (!self) co_return;
  asking_ = false;
  // saving_ is tested again because it may have changed during the wait; a render in progress is
  // not abandoned by an old answer.
  if (!discard || saving_) co_return;
  // The callback comes last because the owner may close this body in it.
  if (settings_.onCancel) settings_.onCancel();
}

void StampBuilderBody::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Escape must work before the user clicks anything.
  if (!focusTaken_) {
    // Focus is taken on the first show only, so showing the body again does not pull the cursor
    // out of a text field.
    focusTaken_ = true;
    setFocus(Qt::OtherFocusReason);
  }
}

void StampBuilderBody::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    // Keys that a focused child leaves unhandled travel up to this widget. The event is accepted
    // even when requestClose does nothing, so Escape does not go on to an outer window and close
    // it past the question.
    requestClose();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void StampBuilderBody::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The stamp is drawn with the application's font family, so the cached families are read again
  // before the pictures are redrawn. Selection marks do not depend on the font and are left alone.
  if (event->type() == QEvent::FontChange || event->type() == QEvent::ApplicationFontChange) {
    readFonts();
    refreshPictures();
  }
}
