/*
 * Shows a report while it is being built, then lets the user print, save or open the finished PDF.
 * The constructor assembles the widgets and starts the build coroutine, which loads the stamp,
 * runs the layout on a worker thread and ends in showDocument or showError. The finished bytes in
 * pdf_ feed the viewer and the three actions, which do nothing while it is empty. Since the page
 * can be closed at any point of the build, the coroutine holds it through a QPointer and checks
 * that after each wait.
 */
#include "pages/inventory/report_preview_page.h"

#include <qcoro/qcorofuture.h>
#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPdfDocument>
#include <QPdfView>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QShortcut>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>
#include <QtConcurrent>

#include "core/detached.h"
#include "core/errors.h"
#include "platform/file_dialogs.h"
#include "platform/platform_services.h"
#include "platform/report_printer.h"
#include "platform/url_opener.h"
#include "state/app_state_ledger.h"
#include "utils/share_file_name.h"
#include "viewmodels/error_text.h"
#include "widgets/app_icons.h"
#include "widgets/busy_spinner.h"
#include "widgets/navigator.h"
#include "widgets/page_scaffold.h"
#include "widgets/screen_messages.h"

namespace {
constexpr int kMaxPageWidth = 800;

QPushButton* actionButton(const QString& text, const QString& icon, const QString& name) {
  auto* button = new QPushButton(AppIcons::tinted(icon, Qt::white, 18), text);
  button->setObjectName(name);
  button->setFlat(true);
  // The buttons have no border of their own, so the focus rule is what shows keyboard users where
  // they are.
  button->setStyleSheet(
      QStringLiteral("QPushButton { color: white; padding: 8px 16px; border: none; }"
                     "QPushButton:disabled { color: rgba(255, 255, 255, 120); }"
                     "QPushButton:focus { border: 1px solid white; border-radius: 4px; }"));
  return button;
}

// "ledger_report" of "ledger_report.pdf".
QString baseNameOf(const QString& fileName) { return QFileInfo(fileName).completeBaseName(); }

// Writes all or nothing: a failed write leaves no partial file behind.
std::optional<QString> writeWhole(const QString& path, const QByteArray& bytes) {
  // QSaveFile writes to a temporary file and replaces the target only on commit, so each early
  // return leaves an existing file as it was. An empty result means success; otherwise it holds
  // the error text.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return file.errorString();
  if (file.write(bytes) != bytes.size()) {
    file.cancelWriting();
    return file.errorString();
  }
  if (!file.commit()) return file.errorString();
  return std::nullopt;
}
}  // namespace

// The count label reads content_ rather than the parameter, which has been moved from by then;
// this relies on content_ being declared before the widgets. The widgets get their parents when
// they are added to layouts, while the document and the buffer are not widgets and take the page
// as parent here.
ReportPreviewPage::ReportPreviewPage(Content content, Layout layout, QWidget* parent)
    : QWidget(parent),
      content_(std::move(content)),
      count_(new QLabel(content_.count)),
      summary_(new QLabel),
      stack_(new QStackedWidget),
      building_(new QLabel(tr("Generating report…"))),
      progress_(new QProgressBar),
      cancel_(new QPushButton(tr("Cancel"))),
      view_(new QPdfView),
      document_(new QPdfDocument(this)),
      buffer_(new QBuffer(this)),
      error_(new QLabel),
      print_(actionButton(tr("Print"), QStringLiteral("document-print-symbolic"),
                          QStringLiteral("printButton"))),
      save_(actionButton(tr("Save as…"), QStringLiteral("document-save-as-symbolic"),
                         QStringLiteral("saveAsButton"))),
      open_(actionButton(tr("Open"), QStringLiteral("document-open-symbolic"),
                         QStringLiteral("openButton"))) {
  setObjectName(QStringLiteral("reportPreviewPage"));
  auto* body = new QWidget;
  body->setObjectName(QStringLiteral("reportPreviewBody"));
  body->setAttribute(Qt::WA_StyledBackground);
  // The rule names the widget by its id, so the grey does not spread to the child widgets.
  body->setStyleSheet(QStringLiteral("#reportPreviewBody { background: #F5F5F5; }"));
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(buildStrip());
  // The order is fixed: showDocument switches to index 1 and showError to index 2. The first page
  // added is the one shown at the start.
  stack_->addWidget(buildBuildingPage());
  stack_->addWidget(buildPagesView());
  stack_->addWidget(buildErrorText());
  column->addWidget(stack_, 1);
  column->addWidget(buildActionBar());
  PageScaffold::wrap(this, content_.title, body);
  connectActions();
  setActionsEnabled(false);
  elideSummary();
  // Comes last because the coroutine starts running at once and works on the widgets set up above.
  detached(build(this, std::move(layout), content_.stampImagePath, content_.environment));
}

// The blue strip: the row count and the filters.
QWidget* ReportPreviewPage::buildStrip() {
  auto* strip = new QWidget;
  strip->setObjectName(QStringLiteral("previewStrip"));
  strip->setAttribute(Qt::WA_StyledBackground);
  strip->setStyleSheet(QStringLiteral("#previewStrip { background: #1E90FF; }"));
  auto* stripRow = new QHBoxLayout(strip);
  stripRow->setContentsMargins(16, 6, 16, 10);
  count_->setObjectName(QStringLiteral("previewCount"));
  count_->setStyleSheet(
      QStringLiteral("background: rgba(255, 255, 255, 50); color: white;"
                     " border-radius: 10px; padding: 2px 10px;"));
  summary_->setObjectName(QStringLiteral("previewFilters"));
  summary_->setStyleSheet(QStringLiteral("color: white;"));
  summary_->setMinimumWidth(0);
  // Ignoring the label's size hint keeps a long filter text from forcing the whole page wider;
  // elideSummary fits the text to the room instead.
  summary_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  stripRow->addWidget(count_);
  stripRow->addWidget(summary_, 1);
  return strip;
}

// Shown while the pages are laid out: a spinner, the progress and "Cancel".
QWidget* ReportPreviewPage::buildBuildingPage() {
  auto* buildingPage = new QWidget;
  auto* buildingColumn = new QVBoxLayout(buildingPage);
  buildingColumn->addStretch(1);
  auto* spinner = new BusySpinner(28);
  buildingColumn->addWidget(spinner, 0, Qt::AlignHCenter);
  building_->setObjectName(QStringLiteral("generatingText"));
  building_->setAlignment(Qt::AlignCenter);
  buildingColumn->addWidget(building_);
  progress_->setObjectName(QStringLiteral("buildProgress"));
  progress_->setFixedWidth(280);
  // An empty range makes the bar show plain activity until the worker reports its first total.
  progress_->setRange(0, 0);
  buildingColumn->addWidget(progress_, 0, Qt::AlignHCenter);
  cancel_->setObjectName(QStringLiteral("cancelBuildButton"));
  buildingColumn->addWidget(cancel_, 0, Qt::AlignHCenter);
  buildingColumn->addStretch(1);
  return buildingPage;
}

QWidget* ReportPreviewPage::buildPagesView() {
  auto* pages = new QWidget;
  auto* pagesRow = new QHBoxLayout(pages);
  pagesRow->setContentsMargins(0, 0, 0, 0);
  view_->setObjectName(QStringLiteral("pdfView"));
  view_->setDocument(document_);
  view_->setPageMode(QPdfView::PageMode::MultiPage);
  // The zoom follows the view's width, so the maximum width set below also limits the page's size.
  view_->setZoomMode(QPdfView::ZoomMode::FitToWidth);
  view_->setFrameShape(QFrame::NoFrame);
  // Room for a page at most 800 wide beside its margins and the scroll bar.
  const QMargins margins = view_->documentMargins();
  view_->setMaximumWidth(kMaxPageWidth + margins.left() + margins.right() +
                         view_->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
  view_->setStyleSheet(QStringLiteral("QPdfView { background: #E0E0E0; }"));
  pagesRow->addWidget(view_, 1);
  return pages;
}

QLabel* ReportPreviewPage::buildErrorText() {
  error_->setObjectName(QStringLiteral("previewError"));
  error_->setAlignment(Qt::AlignCenter);
  // The message ends in an error text of unknown length, which must not widen the page.
  error_->setWordWrap(true);
  error_->setStyleSheet(QStringLiteral("color: #D32F2F; padding: 24px;"));
  return error_;
}

// "Print", "Save as…" and "Open" on a blue bar.
QWidget* ReportPreviewPage::buildActionBar() {
  auto* actions = new QWidget;
  actions->setObjectName(QStringLiteral("previewActions"));
  actions->setAttribute(Qt::WA_StyledBackground);
  actions->setStyleSheet(QStringLiteral("#previewActions { background: #1E90FF; }"));
  auto* actionRow = new QHBoxLayout(actions);
  actionRow->setContentsMargins(16, 4, 16, 4);
  actionRow->addStretch(1);
  for (QPushButton* button : {print_, save_, open_}) actionRow->addWidget(button);
  actionRow->addStretch(1);
  return actions;
}

// The buttons, and Ctrl+P and Ctrl+S anywhere in the preview.
void ReportPreviewPage::connectActions() {
  connect(cancel_, &QPushButton::clicked, this, &ReportPreviewPage::cancelAndClose);
  connect(print_, &QPushButton::clicked, this, &ReportPreviewPage::print);
  connect(save_, &QPushButton::clicked, this, &ReportPreviewPage::saveAs);
  connect(open_, &QPushButton::clicked, this, &ReportPreviewPage::openExternally);
  for (const auto& [keys, slot] :
       {std::pair{QKeySequence(Qt::CTRL | Qt::Key_P), &ReportPreviewPage::print},
        std::pair{QKeySequence(Qt::CTRL | Qt::Key_S), &ReportPreviewPage::saveAs}}) {
    // Shortcuts work whether or not the buttons are enabled, which is why print and saveAs check
    // pdf_ themselves.
    auto* shortcut = new QShortcut(keys, this);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, slot);
  }
}

// Asks the worker to stop but does not wait for it, so closing does not block the screen. The
// coroutine later finds its QPointer empty and leaves.
ReportPreviewPage::~ReportPreviewPage() {
  // The worker holds only copies; stopping it here lets it end at its next row.
  if (future_.isRunning()) future_.cancel();
}

// Static, with its parameters taken by value: they live in the coroutine's frame and outlast the
// page, whereas members reached through this would not.
QCoro::Task<> ReportPreviewPage::build(QPointer<ReportPreviewPage> self, Layout layout,
                                       std::optional<QString> stampImagePath,
                                       PdfEnvironment environment) {
  const QImage stamp = co_await AppStateLedger::loadReportStamp(stampImagePath, environment);
  // While the stamp loads there is no worker that cancelling future_ could stop, so the flag is
  // what ends a build cancelled this early.
  if (!self || self->cancelled_) co_return;
  // Exceptions do not cross QtConcurrent unwrapped: the worker hands back the message.
  auto failure = std::make_shared<QString>();
  // The message is shared so that the worker can still write it after the coroutine has gone. It
  // needs no lock, since it is written before the future finishes and read only afterwards.
  QFuture<QByteArray> future =
      QtConcurrent::run([layout, stamp, failure](QPromise<QByteArray>& promise) {
        try {
          const QByteArray bytes = layout(
              stamp,
              [&promise](qsizetype done, qsizetype total) {
                // The promise carries the progress across threads; the watcher below passes it to
                // the bar on the UI thread.
                promise.setProgressRange(0, static_cast<int>(total));
                promise.setProgressValue(static_cast<int>(done));
              },
              [&promise] { return promise.isCanceled(); });
          // Whatever the layout returns after a cancel is dropped, so the future then carries no
          // result.
          if (!promise.isCanceled()) promise.addResult(bytes);
        } catch (const std::exception& error) {
          *failure = errorText(error);
        }
      });
  // Kept on the page so that cancelAndClose and the destructor can reach the running worker.
  self->future_ = future;
  auto* watcher = new QFutureWatcher<QByteArray>(self);
  QProgressBar* bar = self->progress_;
  // Connected before setFuture, so that no early progress is missed.
  connect(watcher, &QFutureWatcherBase::progressRangeChanged, bar, &QProgressBar::setRange);
  connect(watcher, &QFutureWatcherBase::progressValueChanged, bar, &QProgressBar::setValue);
  watcher->setFuture(future);
  // Waiting on a void copy asks for no result, which matters because a cancelled or failed build
  // has none to give.
  co_await QFuture<void>(future);
  // A result that arrives after the preview closed shows nothing.
  if (!self) co_return;
  // Reached only while the page lives: the watcher is its child and would have been deleted with
  // it.
  watcher->deleteLater();
  // Set before the signal, so listeners already find isBuilding() false.
  self->ended_ = true;
  // A failure leaves no result either, so it is checked first. A cancelled build matches neither
  // case and changes nothing on the screen.
  if (!failure->isEmpty()) {
    self->showError(*failure);
  } else if (!future.isCanceled() && future.resultCount() > 0) {
    self->showDocument(future.result());
  }
  Q_EMIT self->buildEnded();
}

void ReportPreviewPage::showDocument(QByteArray bytes) {
  pdf_ = std::move(bytes);
  // A QBuffer takes new data only while closed. It is a member because the document goes on
  // reading from it as pages are shown, so it has to stay open after this method returns.
  buffer_->close();
  buffer_->setData(pdf_);
  buffer_->open(QIODevice::ReadOnly);
  document_->load(buffer_);
  // The status can be read straight away, as the buffer already holds all its bytes and loading
  // does not have to wait for more.
  if (document_->status() != QPdfDocument::Status::Ready) {
    showError(tr("The document could not be read."));
    return;
  }
  stack_->setCurrentIndex(1);
  building_->hide();
  setActionsEnabled(true);
}

// Serves both a failed layout and bytes the viewer rejects.
void ReportPreviewPage::showError(const QString& message) {
  error_->setText(tr("Could not build the report: ") + message);
  stack_->setCurrentIndex(2);
  building_->hide();
  setActionsEnabled(false);
}

void ReportPreviewPage::setActionsEnabled(bool enabled) {
  for (QPushButton* button : {print_, save_, open_}) button->setEnabled(enabled);
}

void ReportPreviewPage::print() {
  if (pdf_.isEmpty()) return;
  PlatformServices& services = PlatformServices::instance();
  // A platform without a printer service gets the same message as a failed print.
  if (!services.has<ReportPrinter>()) {
    showScreenMessage(this, tr("Could not print the report."));
    return;
  }
  const ReportPrinter::Outcome outcome =
      services.get<ReportPrinter>().print(pdf_, content_.fileName);
  // Only this outcome is reported; after any other the page stays as it is without a word.
  if (outcome == ReportPrinter::Outcome::failed) {
    showScreenMessage(this, tr("Could not print the report."));
  }
}

void ReportPreviewPage::saveAs() {
  if (pdf_.isEmpty()) return;
  PlatformServices& services = PlatformServices::instance();
  if (!services.has<FileDialogs>()) return;
  std::optional<QString> path = services.get<FileDialogs>().saveFile(
      suggestedFileName(baseNameOf(content_.fileName), QStringLiteral(".pdf")));
  // No path chosen ends the save without a message.
  if (!path) return;
  // Only a name without a suffix is completed: "march" becomes "march.pdf", while "march.v2"
  // counts as having the suffix "v2" and stays.
  if (QFileInfo(*path).suffix().isEmpty()) *path += QStringLiteral(".pdf");
  if (const std::optional<QString> failure = writeWhole(*path, pdf_)) {
    showScreenMessage(this, tr("Could not save the PDF: ") + *failure);
    return;
  }
  showScreenMessage(this, tr("Saved"));
}

void ReportPreviewPage::openExternally() {
  if (pdf_.isEmpty()) return;
  // A private folder of the cache; the fixed name replaces the last copy.
  const QString folder =
      QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/reports");
  // The owner's execute right is needed to enter the folder at all; everyone else gets no rights.
  const bool made = QDir().mkpath(folder) &&
                    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                      QFileDevice::ExeOwner);
  const QString path = folder + QLatin1Char('/') + content_.fileName;
  PlatformServices& services = PlatformServices::instance();
  // The steps run from left to right and stop at the first failure, so nothing is opened unless
  // the file was written whole. The negation is right because writeWhole returns a text only on
  // failure.
  const bool opened = made && !writeWhole(path, pdf_) && services.has<UrlOpener>() &&
                      services.get<UrlOpener>().open(QUrl::fromLocalFile(path));
  if (!opened) showScreenMessage(this, tr("Could not open the PDF. Use Save as… instead."));
}

void ReportPreviewPage::cancelAndClose() {
  // Covers the time before the worker exists; the cancel below covers the time after. Once a build
  // has finished both are harmless and the page just closes.
  cancelled_ = true;
  if (future_.isRunning()) future_.cancel();
  if (Navigator* navigator = Navigator::of(this)) navigator->popRouteOf(this);
}

void ReportPreviewPage::keyPressEvent(QKeyEvent* event) {
  // Escape does the same as "Cancel", also when the report is already showing.
  if (event->key() == Qt::Key_Escape) {
    cancelAndClose();
    return;
  }
  QWidget::keyPressEvent(event);
}

void ReportPreviewPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  elideSummary();
}

void ReportPreviewPage::elideSummary() {
  // With a page 600 wide and a count label of 90, 600 - 90 - 48 = 462 pixels remain; on a very
  // narrow page the floor of 40 applies.
  const int room = std::max(40, width() - count_->sizeHint().width() - 48);
  // Always cut from the full text in content_, not from the label's, so widening the page brings
  // the hidden part back.
  summary_->setText(
      summary_->fontMetrics().elidedText(content_.filterSummary, Qt::ElideRight, room));
}
