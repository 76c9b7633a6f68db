#pragma once
// What a person reads when the cloud refused a command made on this device: a sentence of the
// program's own; the refusal's reason code stays in the outbox row and the log.

#include <QString>

QString commandRefusalText(const QString& commandType, const QString& reason);
