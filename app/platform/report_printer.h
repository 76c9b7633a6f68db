#pragma once
// Prints a finished report (PDF bytes) through the desktop's print dialog. The real one lives
// with the program's window (it needs the print dialog); tests use the recording double.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class ReportPrinter {
 public:
  static constexpr const char* kServiceName = "report printing";
  enum class Outcome { printed, cancelled, failed };
  virtual ~ReportPrinter() = default;

  // Asks which printer and pages, then prints the document's pages as a job named
  // `documentName` ("ledger_report.pdf").
  virtual Outcome print(const QByteArray& pdf, const QString& documentName) = 0;
};

// Test double: answers with the prepared outcome and records what it was asked to print.
class RecordingReportPrinter : public ReportPrinter {
 public:
  Outcome print(const QByteArray& pdf, const QString& documentName) override {
    documents.append(pdf);
    names.append(documentName);
    return outcome;
  }

  Outcome outcome = Outcome::printed;
  QList<QByteArray> documents;
  QStringList names;
};
