#pragma once
// Reports printed through QPrintDialog: each chosen page of the PDF rendered at the printer's
// resolution.

#include "platform/report_printer.h"

class WidgetReportPrinter : public ReportPrinter {
 public:
  Outcome print(const QByteArray& pdf, const QString& documentName) override;
};
