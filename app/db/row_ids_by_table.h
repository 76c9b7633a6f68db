#pragma once
// Local row ids grouped by the store table that holds them.

#include <QHash>
#include <QSet>
#include <QString>

using RowIdsByTable = QHash<QString, QSet<qint64>>;
