#pragma once
// A report's full-screen preview: the row count and filters on a blue strip, the PDF's pages
// on grey, and "Print", "Save as…" and "Open" under them. The pages are laid out on a worker
// thread from copies, with progress and "Cancel"; closing the preview stops the worker.

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QFuture>
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "models/report_pdf_request.h"

class QBuffer;
class QLabel;
class QPdfDocument;
class QPdfView;
class QProgressBar;
class QPushButton;
class QStackedWidget;

class ReportPreviewPage : public QWidget {
  Q_OBJECT

 public:
  // Lays out the document from what it captured; runs on a worker thread.
  using Layout = std::function<QByteArray(const QImage& stamp, const PdfLayoutProgress& progress,
                                          const PdfLayoutCancelled& cancelled)>;
  struct Content {
    QString title;          // "Ledger Report"
    QString count;          // "3 movements"
    QString filterSummary;  // "Detail  •  Sales"
    QString fileName;       // "ledger_report.pdf"
    std::optional<QString> stampImagePath;
    PdfEnvironment environment;
  };

  ReportPreviewPage(Content content, Layout layout, QWidget* parent = nullptr);
  ~ReportPreviewPage() override;

  QLabel* countPill() const { return count_; }
  QLabel* filterSummaryLabel() const { return summary_; }
  QPdfView* pdfView() const { return view_; }
  QPdfDocument* document() const { return document_; }
  QProgressBar* progressBar() const { return progress_; }
  QPushButton* cancelButton() const { return cancel_; }
  QPushButton* printButton() const { return print_; }
  QPushButton* saveButton() const { return save_; }
  QPushButton* openButton() const { return open_; }
  QLabel* errorLabel() const { return error_; }
  QLabel* buildingLabel() const { return building_; }
  bool isBuilding() const { return !ended_; }
  const QByteArray& pdf() const { return pdf_; }
  const QString& filterSummary() const { return content_.filterSummary; }

  void print();
  void saveAs();
  void openExternally();
  // Stops a build and closes the preview.
  void cancelAndClose();

 Q_SIGNALS:
  // The build ended: with pages, with an error or cancelled.
  void buildEnded();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  static QCoro::Task<> build(QPointer<ReportPreviewPage> self, Layout layout,
                             std::optional<QString> stampImagePath, PdfEnvironment environment);
  QWidget* buildStrip();
  QWidget* buildBuildingPage();
  QWidget* buildPagesView();
  QLabel* buildErrorText();
  QWidget* buildActionBar();
  void connectActions();
  void showDocument(QByteArray bytes);
  void showError(const QString& message);
  void setActionsEnabled(bool enabled);
  void elideSummary();

  Content content_;
  QByteArray pdf_;
  QFuture<QByteArray> future_;
  bool ended_ = false;
  bool cancelled_ = false;
  QLabel* count_;
  QLabel* summary_;
  QStackedWidget* stack_;
  QLabel* building_;
  QProgressBar* progress_;
  QPushButton* cancel_;
  QPdfView* view_;
  QPdfDocument* document_;
  QBuffer* buffer_;
  QLabel* error_;
  QPushButton* print_;
  QPushButton* save_;
  QPushButton* open_;
};
