/*
 * Puts the record's name into a fixed question, asks it through confirmDialog() and passes the
 * answer on.
 */
#include "widgets/deletion_request_dialog.h"

#include <QObject>

#include "widgets/dialog_route.h"

QCoro::Task<bool> confirmDeletionRequest(QWidget* context, QString record) {
  co_return co_await confirmDialog(
      context, QObject::tr("Request Deletion"),
      QObject::tr("Request deletion of %1? An admin must approve before it is removed.")
          .arg(record),
      QObject::tr("Cancel"), QObject::tr("Request"));
}
