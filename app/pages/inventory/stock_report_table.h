#pragma once
// The stock report table of the ledger page: a table over the report rows whose headings and
// sizes follow the available width (pc, tablet, mobile), at the width the report rules give,
// centred. It is as tall as its rows, so the page's list scrolls it with everything else.

#include <QAbstractTableModel>
#include <QWidget>

#include "models/stock_report_row.h"
#include "viewmodels/stock_report_view.h"

class QTableView;

class StockReportTableModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { serial, description, unit, opening, received, consumption, closing, kColumns };
  using QAbstractTableModel::QAbstractTableModel;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  void setRows(QList<StockReportRow> rows);
  void setLayout(const StockReportTableLayout& layout);
  const QList<StockReportRow>& rows() const { return rows_; }

 private:
  QList<StockReportRow> rows_;
  StockReportTableLayout layout_ = stockReportTableLayout(StockReportTableStage::pc);
};

class StockReportTable : public QWidget {
  Q_OBJECT

 public:
  explicit StockReportTable(QWidget* parent = nullptr);
  void setRows(QList<StockReportRow> rows);
  StockReportTableModel* model() const { return model_; }
  QTableView* view() const { return view_; }
  StockReportTableStage stage() const { return stage_; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 Q_SIGNALS:
  void heightChanged();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void applyWidth(int width);
  // The width of the column's widest cell text, in its cell's font.
  int widestFigure(int column) const;

  StockReportTableModel* model_;
  QTableView* view_;
  StockReportTableStage stage_ = StockReportTableStage::pc;
};
