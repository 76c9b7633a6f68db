#pragma once
// The rows of the "Changes not sent" list: what each kept outbox row was, when it was made,
// whether the cloud refused it, and its content in readable form.

#include <QList>
#include <QString>

#include "models/business_mutation_outbox.h"

struct UnsentChangeRow {
  QString title;
  // When it was made and where it stands.
  QString detail;
  // The recorded change: its fields as indented JSON, without the engine's bookkeeping.
  QString content;

  friend bool operator==(const UnsentChangeRow&, const UnsentChangeRow&) = default;
};

namespace UnsentChangeRows {

// "sale.save" reads "Sale", "customer_payment.create" "Customer payment (create)".
QString titleOf(const QString& commandType);
QList<UnsentChangeRow> build(const QList<BusinessMutationOutbox>& rows);

}  // namespace UnsentChangeRows
