#pragma once
// The question a staff member's delete asks. Such a delete only files a request that the owner
// decides, so every kind asks in the same words.

#include <qcoro/qcorotask.h>
#include <QString>

class QWidget;

// `record` names the record as its screen does: "Sale #12", "Party \"Rana Traders\"".
// True when the request is to be filed.
QCoro::Task<bool> confirmDeletionRequest(QWidget* context, QString record);
