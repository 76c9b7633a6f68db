#pragma once
// The entries of the "Changes not sent" list whose change names only its record (an item, a
// customer payment, a purchase): title and fields read from what the device holds of it, under
// the labels its screen gives them.

#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

#include "core/date_time.h"
#include "state/unsent_change_records.h"

struct UnsentRecordEntry {
  QString title;
  QList<QPair<QString, QString>> fields;
  // What discarding it takes off this device, when the title alone would say more ("6 units of
  // Rice", where the item Rice stays); empty: the title.
  QString discarded;
};

namespace UnsentRecordEntries {

// None when the kind reads from its payload alone or the device holds no such record.
std::optional<UnsentRecordEntry> of(const QString& commandType, const QJsonObject& payload,
                                    const DateTime& madeAt, const UnsentChangeRecords& records);

}  // namespace UnsentRecordEntries
