/*
 * Checks typed names and phone numbers and tidies short texts, keeping no state. The item,
 * customer and party checks share one chain: empty, then length, then slash, where the first
 * failing step gives the message. The checks hand back no trimmed text, so a caller that wants one
 * calls sanitizeString itself.
 */
#include "state/validators.h"

namespace Validators {
namespace {
// Emptiness is tested here first so that the caller's own message is shown; validateName tests it
// again with a general message that this path never reaches.
std::optional<QString> validateNamed(const QString& value, const QString& emptyMessage) {
  if (value.trimmed().isEmpty()) return emptyMessage;
  if (auto error = validateName(value)) return error;
  return validateNoSlash(value);
}
}  // namespace

QString sanitizeString(const std::optional<QString>& value, int maxLength) {
  if (!value) return QString();
  const QString trimmed = value->trimmed();
  return trimmed.size() > maxLength ? trimmed.left(maxLength) : trimmed;
}

std::optional<QString> validateNotEmpty(const QString& value) {
  if (value.trimmed().isEmpty()) return QStringLiteral("Name cannot be empty");
  return std::nullopt;
}

std::optional<QString> validateName(const QString& value) {
  if (auto error = validateNotEmpty(value)) return error;
  // Measured on the text as typed, outer spaces included: 99 letters with a space on each side
  // count 101 and are refused.
  if (value.size() > 100) return QStringLiteral("Name is too long (max 100 characters)");
  return std::nullopt;
}

std::optional<QString> validateNoSlash(const QString& value) {
  if (value.trimmed().contains(QLatin1Char('/'))) {
    return QStringLiteral("Name cannot contain \"/\"");
  }
  return std::nullopt;
}

std::optional<QString> validateItemName(const QString& value) {
  return validateNamed(value, QStringLiteral("Item name cannot be empty"));
}

std::optional<QString> validateCustomerName(const QString& value) {
  return validateNamed(value, QStringLiteral("Customer name cannot be empty"));
}

std::optional<QString> validatePartyName(const QString& value) {
  return validateNamed(value, QStringLiteral("Party name cannot be empty"));
}

std::optional<QString> validatePhone(const QString& value) {
  if (value.size() > 20) return QStringLiteral("Phone number is too long (max 20 characters)");
  return std::nullopt;
}
}  // namespace Validators
