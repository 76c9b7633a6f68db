#pragma once
// An expense row's "Generate Receipt": the document over the window, and the JPEG written where
// the user says. Any row, saved or not, with no permission asked.

#include <qcoro/qcorotask.h>
#include <QWidget>

#include "viewmodels/expense_receipt_content.h"
#include "viewmodels/expense_rows.h"

// The document's input for one row: its current texts as one line, the business name and stamp.
ExpenseReceiptInput expenseReceiptInputFor(const FactoryExpenseRowUI& row);

// `sheetId` is the key of the page's sheet (the file name's part).
QCoro::Task<> showExpenseReceiptFlow(QWidget* context, QString sheetId, FactoryExpenseRowUI row);
