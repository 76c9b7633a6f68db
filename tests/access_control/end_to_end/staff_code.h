#pragma once
// A role of the owner's and a one-time code for it, published through an owner's client as the
// owner's device publishes them.

#include <QString>
#include <QStringList>

class BackendClient;

// The code. A role without permission rows is read by its name ("Manager").
QString publishStaffCode(BackendClient& client, const QString& ownerUid, const QString& roleName,
                         const QStringList& rights);
