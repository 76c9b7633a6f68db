#include "access_control/application/credential_rows.h"

#include <algorithm>

#include "access_control/application/credential_roles.h"
#include "access_control/application/credential_time_texts.h"

CredentialRow credentialRow(const QRLoginToken& token, const QList<Role>& roles,
                            const DateTime& now, const QHash<QString, int>& customModuleCounts) {
  const QString roleId = token.roleId.value_or(QString());
  const Role* role = nullptr;
  for (const Role& candidate : roles) {
    if (candidate.roleId == roleId) {
      role = &candidate;
      break;
    }
  }
  CredentialRow row;
  row.tokenId = token.tokenId;
  row.isOtp = token.isOtp();
  const QString name = token.name.value_or(QString()).trimmed();
  if (!name.isEmpty()) {
    row.title = name;
  } else if (role && !CredentialRoles::isPerCredentialRole(role->name)) {
    row.title = role->name;
  } else {
    row.title = QStringLiteral("Employee access");
  }
  QString roleText = QStringLiteral("Unknown");
  if (role && CredentialRoles::isPerCredentialRole(role->name)) {
    const auto count = customModuleCounts.find(role->roleId);
    roleText = CredentialRoles::perCredentialRoleLabel(
        *role, count == customModuleCounts.end() ? std::nullopt : std::optional<int>(*count));
  } else if (role) {
    roleText = role->name;
  }
  row.roleLine = QStringLiteral("Role: ") + roleText;
  const bool claimed = token.useCount >= 1 || !token.usedBy.value_or(QString()).isEmpty();
  row.statusLine = QStringLiteral("Status: ") +
                   (claimed ? QStringLiteral("Claimed") : QStringLiteral("Unclaimed")) +
                   QStringLiteral(" - Expires: ") + formatExpiry(token.expiresAt, now);
  return row;
}

void sortByExpiry(QList<QRLoginToken>& tokens) {
  std::stable_sort(tokens.begin(), tokens.end(), [](const QRLoginToken& a, const QRLoginToken& b) {
    if (!a.expiresAt) return false;
    if (!b.expiresAt) return true;
    return *a.expiresAt < *b.expiresAt;
  });
}
