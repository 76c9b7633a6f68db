#pragma once
// A staff login credential: a QR credential or a one-time code, with its limits and use.

#include <QString>
#include <optional>

#include "core/date_time.h"
#include "core/id.h"
#include "db/codecs.h"
#include "db/collection.h"
#include "db/schema.h"

struct QRLoginToken {
  qint64 id = db::kAutoIncrement;
  QString tokenId = defaultKey();
  QString token;  // the credential text, or the redaction marker where it is not held here
  QString ownerUid;
  std::optional<QString> roleId;
  std::optional<DateTime> expiresAt;  // none: never expires
  std::optional<qint64> maxUses;      // none: no limit
  qint64 useCount = 0;
  std::optional<QString> email;
  std::optional<QString> name;
  std::optional<QString> retailCustomerId;
  QString credentialType = QStringLiteral("qr");
  DateTime createdAt = DateTime::defaultNow();
  std::optional<DateTime> usedAt;
  std::optional<QString> usedBy;
  DateTime updatedAt = DateTime::defaultNow();

  static inline const QString kRedactionMarker = QStringLiteral("__redacted_qr_token__");

  // Usable now: not past its expiry (still valid at the very instant) and not used up.
  bool isValid() const;
  bool isValidAt(const DateTime& now) const;
  bool isOtp() const { return credentialType == QLatin1String("otp"); }
  bool hasRedactedToken() const { return token.startsWith(kRedactionMarker); }
  static QString redactedTokenFor(const QString& tokenId) { return kRedactionMarker + tokenId; }

  static const db::Schema<QRLoginToken>& schema();
  friend bool operator==(const QRLoginToken&, const QRLoginToken&) = default;
};

namespace QRLoginTokenQueryFilter {
db::Query<QRLoginToken>& tokenIdEqualTo(db::Query<QRLoginToken>& query, const QString& tokenId);
}  // namespace QRLoginTokenQueryFilter
