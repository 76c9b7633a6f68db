/*
 * Reads the tables, columns and procedures of the public schema into a Catalogue, and quotes names
 * for SQL. Columns load before procedures, so when the second query fails, its error comes back
 * with the tables already filled in.
 */
#include "catalogue.h"

namespace cloud {

// Names come out in column order, which may differ from the order of the key's index.
QStringList CatalogueTable::primaryKey() const {
  QStringList out;
  for (const auto& c : columns) {
    if (c.primaryKey) out << c.name;
  }
  return out;
}

QByteArray quoteIdent(const QString& name) {
  QByteArray out = "\"";
  // Going byte by byte is enough, as no multi-byte UTF-8 character contains the quote's byte: a"b
  // becomes "a""b".
  for (const char c : name.toUtf8()) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + '"';
}

QString loadCatalogue(PgConnection& connection, Catalogue& out) {
  // Without the coalesce, a table that has no primary key would give NULL in the last field, which
  // is dereferenced below.
  const PgResult cols = connection.exec(
      "SELECT c.relname, a.attname, format_type(a.atttypid, a.atttypmod), "
      "has_column_privilege('quorvane_user', c.oid, a.attnum, 'SELECT'), "
      "has_column_privilege('quorvane_user', c.oid, a.attnum, 'INSERT'), "
      "has_column_privilege('quorvane_user', c.oid, a.attnum, 'UPDATE'), "
      "coalesce(a.attnum = ANY (i.indkey), false) "
      "FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
      "JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped "
      "LEFT JOIN pg_index i ON i.indrelid = c.oid AND i.indisprimary "
      "WHERE n.nspname = 'public' AND c.relkind = 'r' ORDER BY c.relname, a.attnum");
  if (!cols.ok) return cols.message;
  for (const auto& row : cols.rows) {
    const QString table = QString::fromUtf8(*row[0]);
    CatalogueTable& t = out.tables[table];
    t.name = table;
    CatalogueColumn c;
    c.name = QString::fromUtf8(*row[1]);
    c.type = QString::fromUtf8(*row[2]);
    c.canSelect = *row[3] == "t";
    c.canInsert = *row[4] == "t";
    c.canUpdate = *row[5] == "t";
    c.primaryKey = *row[6] == "t";
    // The size before the append is the new column's index, so this line must stay ahead of it.
    t.byName.insert(c.name, int(t.columns.size()));
    t.columns.append(c);
  }
  const PgResult procs = connection.exec(
      "SELECT p.proname FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace "
      "WHERE n.nspname = 'public' AND pg_get_function_identity_arguments(p.oid) = 'args jsonb' "
      "AND (has_function_privilege('quorvane_anonymous', p.oid, 'EXECUTE') "
      "OR has_function_privilege('quorvane_user', p.oid, 'EXECUTE'))");
  if (!procs.ok) return procs.message;
  for (const auto& row : procs.rows) out.procedures.insert(QString::fromUtf8(*row[0]));
  return {};
}

}  // namespace cloud
