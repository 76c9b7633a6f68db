#pragma once
// The rows of the "Changes not sent" list: what each kept outbox row was, named as the screens
// name its record, when it was made, why it was not sent, and its content as labelled fields.

#include <QList>
#include <QPair>
#include <QString>

#include "models/business_mutation_outbox.h"
#include "state/unsent_change_records.h"

struct UnsentChangeRow {
  // The outbox row it stands for.
  QString commandUuid;
  // "Sale #4 · Rice × 20 · 1,600.00"; a customer's name; "Customer payment (create)" for a
  // kind without a name of its own.
  QString title;
  // "Made 2 Mar 2026, 2:05 pm".
  QString detail;
  // Why it was not sent, in a sentence.
  QString reason;
  // The recorded change as label and value, without the engine's bookkeeping or empty fields.
  QList<QPair<QString, QString>> fields;
  // What discarding it takes off this device as the question names it: "6 units of Rice" for a
  // purchase row's stock; the title for the rest.
  QString discarded;

  // The fields one a line, "Label: value".
  QString content() const;

  friend bool operator==(const UnsentChangeRow&, const UnsentChangeRow&) = default;
};

namespace UnsentChangeRows {

// "sale.save" reads "Sale", "customer_payment.create" "Customer payment (create)".
QString titleOf(const QString& commandType);
// `records` holds what the device has of the records the rows name (UnsentChanges::recordsOf);
// an entry whose record is not there reads from its change alone.
QList<UnsentChangeRow> build(const QList<BusinessMutationOutbox>& rows,
                             const UnsentChangeRecords& records = {});

}  // namespace UnsentChangeRows
