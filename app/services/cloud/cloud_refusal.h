#pragma once
// A procedure of the cloud that answered but refused, or answered something unreadable. The
// message names the procedure and the reason; it never carries a token.

#include <QJsonValue>
#include <QString>

#include "services/backend/backend_errors.h"

class CloudRefusal : public BackendError {
 public:
  using BackendError::BackendError;

  // "<procedure> rejected: <reason>", the reason's text or `fallback` when it is missing or null.
  static CloudRefusal rejected(const QString& procedure, const QJsonValue& reason,
                               const QString& fallback);
};

// A staff device's session ended at the server (its credential was revoked or its user
// deactivated): every request of the session is refused as "forbidden" from now on.
class StaffSessionEnded : public CloudRefusal {
 public:
  using CloudRefusal::CloudRefusal;
};

// True for a reply that is a map whose "ok" is the boolean true.
bool isOkReply(const QJsonValue& reply);
