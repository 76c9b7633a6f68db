#include "widgets/memory_text_field.h"

#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QScrollBar>
#include <QVBoxLayout>
#include <utility>

namespace {

// One option: its text, and its detail line when it has one. Rows are kept and refilled as the
// user types, and fonts and colours are set directly: making and styling a row of labels for
// every option on every key cost more than the rest of the keystroke.
class OptionRow : public QWidget {
 public:
  OptionRow() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 6, 12, 6);
    layout->setSpacing(2);
    title_->setObjectName(QStringLiteral("optionTitle"));
    layout->addWidget(title_);
    QFont small = detail_->font();
    small.setPixelSize(11);
    detail_->setFont(small);
    QPalette grey = detail_->palette();
    grey.setColor(QPalette::WindowText, QColor(0x75, 0x75, 0x75));
    detail_->setPalette(grey);
    layout->addWidget(detail_);
  }

  void show(const FormMemorySuggestion& option) {
    title_->setText(title_->fontMetrics().elidedText(option.text, Qt::ElideRight, 320));
    const QString subtitle = option.subtitle();
    detail_->setVisible(!subtitle.isEmpty());
    if (!subtitle.isEmpty()) {
      detail_->setText(detail_->fontMetrics().elidedText(subtitle, Qt::ElideRight, 320));
    }
    setHighlighted(false);
  }

  void setHighlighted(bool highlighted) {
    QFont font = title_->font();
    font.setWeight(highlighted ? QFont::DemiBold : QFont::Normal);
    title_->setFont(font);
  }

 private:
  QLabel* title_ = new QLabel;
  QLabel* detail_ = new QLabel;
};

OptionRow* rowOf(QListWidget* list, int index) {
  return static_cast<OptionRow*>(list->itemWidget(list->item(index)));
}

}  // namespace

MemoryTextField::MemoryTextField(QList<FormMemorySuggestion> suggestions, QWidget* parent)
    : MemoryTextField(std::move(suggestions), Ranker(), parent) {}

MemoryTextField::MemoryTextField(QList<FormMemorySuggestion> suggestions, Ranker ranker,
                                 QWidget* parent)
    : QLineEdit(parent),
      suggestions_(std::move(suggestions)),
      ranker_(ranker ? std::move(ranker) : Ranker(&FormMemorySuggestionService::filterAndRank)) {
  // A frameless list that never takes the focus from the field while the user types.
  list_ = new QListWidget;
  list_->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint);
  list_->setAttribute(Qt::WA_ShowWithoutActivating);
  list_->setFocusPolicy(Qt::NoFocus);
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list_->setObjectName(QStringLiteral("memoryOptions"));
  connect(list_, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { select(list_->row(item)); });
  connect(this, &QLineEdit::textEdited, this, [this](const QString& text) {
    if (onChanged && !isReadOnly()) onChanged(text);
    if (offersSuggestions()) showOptionsFor(text);
  });
}

MemoryTextField::MemoryTextField(SuggestionSource source, QWidget* parent)
    : MemoryTextField(QList<FormMemorySuggestion>(), Ranker(), parent) {
  source_ = std::move(source);
}

MemoryTextField::~MemoryTextField() { delete list_; }

const QList<FormMemorySuggestion>& MemoryTextField::suggestions() const {
  if (source_) suggestions_ = std::exchange(source_, nullptr)();
  return suggestions_;
}

void MemoryTextField::setSuggestions(QList<FormMemorySuggestion> suggestions) {
  source_ = nullptr;
  suggestions_ = std::move(suggestions);
  if (!offersSuggestions()) hideOptions();
}

bool MemoryTextField::offersSuggestions() const {
  return !isReadOnly() && ranker_ && !suggestions().isEmpty();
}

QListWidget* MemoryTextField::optionsList() const { return list_->isVisible() ? list_ : nullptr; }

void MemoryTextField::mousePressEvent(QMouseEvent* event) {
  QLineEdit::mousePressEvent(event);
  // Open-when-empty: a click into the empty field shows the whole list; the field stays empty.
  if (offersSuggestions() && text().trimmed().isEmpty()) showOptionsFor(QStringLiteral(" "));
}

bool MemoryTextField::event(QEvent* event) {
  // An open list takes Esc before any shortcut of the window (such as going back) sees it.
  if (event->type() == QEvent::ShortcutOverride &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && list_->isVisible() &&
      !options_.isEmpty()) {
    event->accept();
    return true;
  }
  return QLineEdit::event(event);
}

void MemoryTextField::keyPressEvent(QKeyEvent* event) {
  const bool open = list_->isVisible() && !options_.isEmpty();
  switch (event->key()) {
    case Qt::Key_Down:
      if (open) return highlight(std::min(highlighted_ + 1, int(options_.size()) - 1));
      break;
    case Qt::Key_Up:
      if (open) return highlight(std::max(highlighted_ - 1, 0));
      break;
    case Qt::Key_Escape:
      if (open) return hideOptions();
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
      // The typed text goes to onSubmitted even when the highlighted option replaced it.
      const QString typed = text();
      if (open && highlighted_ >= 0) select(highlighted_);
      if (onSubmitted) onSubmitted(typed);
      // A form that moved the focus itself (Item to Qty) keeps it where it put it.
      if (hasFocus()) focusNextChild();
      return;
    }
    default:
      break;
  }
  QLineEdit::keyPressEvent(event);
}

void MemoryTextField::focusOutEvent(QFocusEvent* event) {
  hideOptions();
  QLineEdit::focusOutEvent(event);
}

void MemoryTextField::showOptionsFor(const QString& query) {
  options_ = ranker_(suggestions(), query);
  if (options_.isEmpty()) return hideOptions();
  // The rows of the last list are refilled; only a longer list makes new ones.
  while (list_->count() > options_.size()) delete list_->takeItem(list_->count() - 1);
  for (int i = 0; i < options_.size(); ++i) {
    if (i == list_->count()) {
      auto* item = new QListWidgetItem(list_);
      item->setSizeHint(QSize(0, kRowHeight));
      list_->setItemWidget(item, new OptionRow);
    }
    list_->item(i)->setBackground(QBrush());
    rowOf(list_, i)->show(options_[i]);
  }
  highlighted_ = -1;
  placeList();
  list_->show();
  highlight(0);
}

void MemoryTextField::placeList() {
  // A field that is not laid out yet has no width of its own to match.
  const bool laidOut = testAttribute(Qt::WA_WState_Created) && width() > 0 && isVisible();
  const int minWidth = laidOut ? width() : kMinUnlaidWidth;
  const int maxWidth = laidOut ? width() : kMaxUnlaidWidth;
  list_->setMinimumWidth(minWidth);
  list_->setMaximumWidth(maxWidth);
  const int height = std::min(kMaxListHeight, int(options_.size()) * kRowHeight + 2);
  list_->resize(std::clamp(list_->sizeHint().width(), minWidth, maxWidth), height);
  list_->move(mapToGlobal(QPoint(0, this->height())));
}

void MemoryTextField::hideOptions() {
  list_->hide();
  highlighted_ = -1;
}

void MemoryTextField::highlight(int index) {
  if (index < 0 || index >= options_.size()) return;
  if (highlighted_ >= 0 && highlighted_ < list_->count()) {
    list_->item(highlighted_)->setBackground(QBrush());
    rowOf(list_, highlighted_)->setHighlighted(false);
  }
  highlighted_ = index;
  list_->item(index)->setBackground(palette().color(QPalette::AlternateBase));
  rowOf(list_, index)->setHighlighted(true);
  // The highlighted row's top becomes the first visible position, as far as the range allows.
  QScrollBar* bar = list_->verticalScrollBar();
  bar->setValue(std::clamp(index * kRowHeight, 0, bar->maximum()));
}

void MemoryTextField::select(int index) {
  if (index < 0 || index >= options_.size()) return;
  const FormMemorySuggestion option = options_[index];
  setText(option.text);
  hideOptions();
  if (onSelected) onSelected(option);
  if (onChanged) onChanged(option.text);
}
