#include "core/number_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <string>

QString numberText(double value) {
  if (std::isnan(value)) return QStringLiteral("NaN");
  if (std::isinf(value))
    return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");

  // Shortest round-trip digits in scientific form: "d[.ddd]e[+-]xx".
  std::array<char, 64> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                    std::chars_format::scientific);
  std::string scientific(buffer.data(), result.ptr);

  const bool negative = scientific.front() == '-';
  if (negative) scientific.erase(0, 1);
  const auto ePos = scientific.find('e');
  const int exponent = std::stoi(scientific.substr(ePos + 1));
  std::string digits;
  for (char c : scientific.substr(0, ePos)) {
    if (c != '.') digits.push_back(c);
  }

  std::string out;
  const double magnitude = std::fabs(value);
  if (magnitude != 0.0 && (magnitude >= 1e21 || magnitude < 1e-6)) {
    out = digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += exponent < 0 ? "e-" : "e+";
    out += std::to_string(std::abs(exponent));
  } else if (exponent < 0) {
    out = "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
  } else {
    const auto intLength = static_cast<size_t>(exponent + 1);
    if (digits.size() <= intLength) {
      out = digits + std::string(intLength - digits.size(), '0') + ".0";
    } else {
      out = digits.substr(0, intLength) + "." + digits.substr(intLength);
    }
  }
  if (negative) out.insert(out.begin(), '-');
  return QString::fromLatin1(out.data(), static_cast<qsizetype>(out.size()));
}
