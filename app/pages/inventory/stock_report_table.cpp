/*
 * Shows the stock report's rows in a table that is as tall as its content and adapts fonts, labels
 * and row heights to the width. The model keeps the rows and the current layout and answers the
 * view by role. On new rows and on each resize the widget's applyWidth picks the layout for the
 * width, gives it to the model and then sizes the columns from the model's own texts and fonts, so
 * the model must have the layout before anything is measured.
 */
#include "pages/inventory/stock_report_table.h"

#include <QFont>
#include <QHeaderView>
#include <QTableView>

#include "core/rtl_text.h"

namespace {
constexpr int kCardPadding = 8;
}  // namespace

int StockReportTableModel::rowCount(const QModelIndex& parent) const {
  // A valid parent means a cell, and the cells of a flat table have no children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int StockReportTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumns;
}

void StockReportTableModel::setRows(QList<StockReportRow> rows) {
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

void StockReportTableModel::setLayout(const StockReportTableLayout& layout) {
  layout_ = layout;
  // Labels and fonts both come from the layout, so the header and the cells are announced as
  // changed. Without rows there is no valid index to name, hence the check.
  Q_EMIT headerDataChanged(Qt::Horizontal, 0, kColumns - 1);
  if (!rows_.isEmpty()) Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, kColumns - 1));
}

QVariant StockReportTableModel::headerData(int section, Qt::Orientation orientation,
                                           int role) const {
  if (orientation != Qt::Horizontal) return {};
  if (role == Qt::FontRole) {
    QFont font;
    font.setBold(true);
    font.setPointSizeF(layout_.headingFontSize * 0.75);
    return font;
  }
  if (role == Qt::TextAlignmentRole) {
    // Relies on the column order: from opening onwards the columns hold figures and are aligned
    // right, those before it hold text.
    return section >= opening ? int(Qt::AlignRight | Qt::AlignVCenter)
                              : int(Qt::AlignLeft | Qt::AlignVCenter);
  }
  if (role != Qt::DisplayRole) return {};
  switch (section) {
    case serial:
      return layout_.serialLabel;
    case description:
      return QStringLiteral("Description");
    case unit:
      return QStringLiteral("Unit");
    case opening:
      return layout_.openingLabel;
    case received:
      return layout_.receivedLabel;
    case consumption:
      return layout_.consumptionLabel;
    case closing:
      return layout_.closingLabel;
    default:
      return {};
  }
}

QVariant StockReportTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rows_.size()) return {};
  const StockReportRow& row = rows_[index.row()];
  // Only the closing cell of a short row is coloured; the rest of the row keeps the default.
  const bool shortage = index.column() == closing && closingIsShort(row.closing);
  switch (role) {
    case Qt::DisplayRole:
      switch (index.column()) {
        case serial:
          return QString::number(row.serialNumber);
        case description:
          return isolatedName(row.description);
        case unit:
          return isolatedName(stockUnitText(row.unit));
        case opening:
          return formatReportQty(row.opening);
        case received:
          return formatReportQty(row.received);
        case consumption:
          return formatReportQty(row.consumption);
        case closing:
          return formatReportQty(row.closing);
        default:
          return {};
      }
    case Qt::TextAlignmentRole:
      return index.column() >= opening ? int(Qt::AlignRight | Qt::AlignVCenter)
                                       : int(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::FontRole: {
      QFont font;
      font.setPointSizeF(layout_.cellFontSize * 0.75);
      // The closing column is bold in every row, which makes its figures wider; widestFigure
      // allows for this by asking for each cell's font.
      if (index.column() == closing) font.setBold(true);
      return font;
    }
    case Qt::ForegroundRole:
      if (shortage) return QColor(0xE6, 0x4A, 0x19);
      return {};
    default:
      return {};
  }
}

StockReportTable::StockReportTable(QWidget* parent)
    : QWidget(parent), model_(new StockReportTableModel(this)), view_(new QTableView(this)) {
  setObjectName(QStringLiteral("stockReportTable"));
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  view_->setObjectName(QStringLiteral("stockReportView"));
  view_->setModel(model_);
  view_->verticalHeader()->hide();
  // The widget's height makes room for all rows, so only sideways scrolling is left to the view.
  view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  view_->setSelectionMode(QAbstractItemView::NoSelection);
  view_->setFocusPolicy(Qt::NoFocus);
  // Wrapped text would need taller rows than the fixed height that heightForWidth multiplies by.
  view_->setWordWrap(false);
  view_->setTextElideMode(Qt::ElideRight);
  view_->horizontalHeader()->setStyleSheet(
      QStringLiteral("QHeaderView::section { background: #F5F5F5; border: none;"
                     " border-bottom: 1px solid #E0E0E0; padding: 0 6px; }"));
  view_->setStyleSheet(QStringLiteral(
      "QTableView { background: white; border: 1px solid #E0E0E0; border-radius: 10px;"
      " gridline-color: #EEEEEE; }"));
  view_->setShowGrid(false);
}

void StockReportTable::setRows(QList<StockReportRow> rows) {
  const int before = heightForWidth(width());
  model_->setRows(std::move(rows));
  // The column widths depend on the figures, so they are worked out again even when the height
  // stays the same.
  applyWidth(width());
  if (heightForWidth(width()) != before) {
    updateGeometry();
    Q_EMIT heightChanged();
  }
}

int StockReportTable::heightForWidth(int width) const {
  // Worked out from the width asked about rather than the current one, as a layout may try
  // several. With a heading of 48 and ten rows of 40 the result is 48 + 400 + 16 + 24 = 488.
  const StockReportTableLayout layout = stockReportTableLayout(stockReportTableStage(width));
  return layout.headingRowHeight + model_->rowCount() * layout.dataRowMinHeight + 2 * kCardPadding +
         24;  // room for a sideways scroll bar
}

QSize StockReportTable::sizeHint() const { return {width(), heightForWidth(width())}; }

void StockReportTable::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  applyWidth(width());
}

// Goes through all rows, so each resize costs more the longer the report is. Without rows it
// returns 0 and the heading alone sets the width.
int StockReportTable::widestFigure(int column) const {
  int widest = 0;
  for (int row = 0; row < model_->rowCount(); ++row) {
    const QModelIndex cell = model_->index(row, column);
    const QFontMetrics cellMetrics(cell.data(Qt::FontRole).value<QFont>());
    widest = std::max(widest, cellMetrics.horizontalAdvance(cell.data().toString()));
  }
  return widest;
}

void StockReportTable::applyWidth(int width) {
  const StockReportTableStage stage = stockReportTableStage(width);
  const StockReportTableLayout layout = stockReportTableLayout(stage);
  if (stage != stage_) {
    // Stored before the signal, so a resize that the signal sets off does not announce the same
    // stage again.
    stage_ = stage;
    Q_EMIT heightChanged();
  }
  model_->setLayout(layout);
  const int tableWidth = static_cast<int>(stockReportTableWidth(width));
  // Centres the table: 900 pixels within 1000 leave 50 on each side.
  view_->setGeometry((width - tableWidth) / 2, kCardPadding, tableWidth,
                     height() - 2 * kCardPadding);
  view_->horizontalHeader()->setFixedHeight(layout.headingRowHeight);
  view_->verticalHeader()->setDefaultSectionSize(layout.dataRowMinHeight);
  // The columns fill the table's width, the description taking what the numbers leave, and
  // never narrower than their headings and figures need (a figure cut with "…" reads as another
  // amount): past that the table scrolls sideways.
  QHeaderView* header = view_->horizontalHeader();
  const int margin = layout.horizontalMargin;
  const QFontMetrics metrics(model_->headerData(0, Qt::Horizontal, Qt::FontRole).value<QFont>());
  int fixed = 0;
  for (int column = 0; column < StockReportTableModel::kColumns; ++column) {
    if (column == StockReportTableModel::description) continue;
    const int text =
        std::max(metrics.horizontalAdvance(
                     model_->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString()),
                 widestFigure(column));
    // Only the two outer columns carry the margin. With a text of 60, a spacing of 16 and a margin
    // of 12, the closing column needs 60 + 16 + 12 + 12 = 100, and a middle one 88.
    const int needed = text + layout.columnSpacing + (column == 0 ? margin : 0) +
                       (column == StockReportTableModel::closing ? margin : 0) + 12;
    header->resizeSection(column, needed);
    fixed += needed;
  }
  const int description =
      std::clamp(tableWidth - fixed - 4, 60, layout.descriptionMaxWidth + layout.columnSpacing);
  header->resizeSection(StockReportTableModel::description, description);
  const int spare = tableWidth - fixed - description - 4;
  if (spare > 0) {
    // Spread what is left over the numeric columns.
    for (int column = StockReportTableModel::opening; column <= StockReportTableModel::closing;
         ++column) {
      // Split between the four figure columns: a spare of 96 gives each 24. The division drops the
      // remainder, so up to 3 pixels stay unused.
      header->resizeSection(column, header->sectionSize(column) + spare / 4);
    }
  }
}
