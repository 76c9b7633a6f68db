#include "viewmodels/unsent_change_rows.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace UnsentChangeRows {

namespace {

QString capitalised(QString text) {
  text.replace(QLatin1Char('_'), QLatin1Char(' '));
  if (!text.isEmpty()) text[0] = text[0].toUpper();
  return text;
}

QString readableContent(const QString& payloadJson) {
  QJsonObject payload = QJsonDocument::fromJson(payloadJson.toUtf8()).object();
  // Who and where are the same for every row of the list; the uuid means nothing to a person.
  for (const char* key : {"command_uuid", "actor", "device"}) payload.remove(QLatin1String(key));
  return QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Indented)).trimmed();
}

}  // namespace

QString titleOf(const QString& commandType) {
  if (commandType == QLatin1String("sale.save")) return QStringLiteral("Sale");
  const qsizetype dot = commandType.lastIndexOf(QLatin1Char('.'));
  if (dot < 0) return capitalised(commandType);
  return capitalised(commandType.left(dot)) + QStringLiteral(" (") +
         commandType.mid(dot + 1).replace(QLatin1Char('_'), QLatin1Char(' ')) + QStringLiteral(")");
}

QList<UnsentChangeRow> build(const QList<BusinessMutationOutbox>& rows) {
  QList<UnsentChangeRow> out;
  out.reserve(rows.size());
  for (const BusinessMutationOutbox& row : rows) {
    const QString made =
        row.createdAt.toLocal().toQDateTime().toString(QStringLiteral("d MMM yyyy, h:mm ap"));
    const QString state = row.status == BusinessMutationStatus::conflicted
                              ? QStringLiteral("Refused by the cloud")
                              : QStringLiteral("Not sent");
    out.append(
        UnsentChangeRow{.title = titleOf(row.commandType),
                        .detail = QStringLiteral("Made ") + made + QStringLiteral(" · ") + state,
                        .content = readableContent(row.payloadJson)});
  }
  return out;
}

}  // namespace UnsentChangeRows
