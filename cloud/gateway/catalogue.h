// The tables, columns and procedures a request may name, read from PostgreSQL at start-up.
// Names from requests are only ever used after they were found here.
#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include "pg_connection.h"

namespace cloud {

struct CatalogueColumn {
  QString name;
  QString type;  // format_type() text, safe to splice as a cast
  bool canSelect = false;
  bool canInsert = false;
  bool canUpdate = false;
  bool primaryKey = false;
};

struct CatalogueTable {
  QString name;
  QList<CatalogueColumn> columns;
  QHash<QString, int> byName;

  const CatalogueColumn* column(const QString& n) const {
    const auto it = byName.constFind(n);
    return it == byName.constEnd() ? nullptr : &columns[*it];
  }
  QStringList primaryKey() const;
};

struct Catalogue {
  QHash<QString, CatalogueTable> tables;
  QSet<QString> procedures;

  const CatalogueTable* table(const QString& n) const {
    const auto it = tables.constFind(n);
    return it == tables.constEnd() ? nullptr : &*it;
  }
};

// Loads the public tables and the callable procedures; an error text on failure.
QString loadCatalogue(PgConnection& connection, Catalogue& out);

QByteArray quoteIdent(const QString& name);

}  // namespace cloud
