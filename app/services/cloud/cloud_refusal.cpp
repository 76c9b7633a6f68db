/*
 * Turns a procedure's answer into a refusal message or a yes-or-no result, whatever JSON type it
 * has.
 */
#include "services/cloud/cloud_refusal.h"

#include <QJsonDocument>
#include <QJsonObject>

CloudRefusal CloudRefusal::rejected(const QString& procedure, const QJsonValue& reason,
                                    const QString& fallback) {
  // A null or missing reason matches no branch and keeps the fallback; an empty string replaces
  // it.
  QString text = fallback;
  if (reason.isString()) {
    text = reason.toString();
  } else if (reason.isDouble() || reason.isBool()) {
    text = reason.toVariant().toString();
  } else if (reason.isObject() || reason.isArray()) {
    text = QString::fromUtf8(
        QJsonDocument::fromVariant(reason.toVariant()).toJson(QJsonDocument::Compact));
  }
  return CloudRefusal(procedure + QStringLiteral(" rejected: ") + text);
}

bool isOkReply(const QJsonValue& reply) {
  // toObject gives an empty map for any other type, so this lookup works before the type check.
  const QJsonValue ok = reply.toObject().value(QLatin1String("ok"));
  return reply.isObject() && ok.isBool() && ok.toBool();
}
