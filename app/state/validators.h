#pragma once
// Cleaning and checking of the names and short texts users type; each check gives the message
// to show, or none when the text is acceptable. Lengths count UTF-16 code units.

#include <QString>
#include <optional>

namespace Validators {
QString sanitizeString(const std::optional<QString>& value, int maxLength = 100);
std::optional<QString> validateNotEmpty(const QString& value);
std::optional<QString> validateName(const QString& value);
std::optional<QString> validateNoSlash(const QString& value);
std::optional<QString> validateItemName(const QString& value);
std::optional<QString> validateCustomerName(const QString& value);
std::optional<QString> validatePartyName(const QString& value);
std::optional<QString> validatePhone(const QString& value);
}  // namespace Validators
