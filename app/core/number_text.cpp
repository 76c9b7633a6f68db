/*
 * Converts doubles to text and back. Writing takes the shortest digits from to_chars in scientific
 * form and places the decimal point by the exponent. Reading checks the form first, then lets
 * from_chars convert it, and settles an out-of-range result by working out the size of the number
 * from its text.
 */
#include "core/number_text.h"

#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <stdexcept>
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

  // Splits the form into sign, exponent and bare digits: -1.25e-03 gives negative, -3 and "125".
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
  // Zero is kept out of the exponent form, which its magnitude below 1e-6 would otherwise select;
  // negative zero comes out as "-0.0".
  if (magnitude != 0.0 && (magnitude >= 1e21 || magnitude < 1e-6)) {
    out = digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += exponent < 0 ? "e-" : "e+";
    out += std::to_string(std::abs(exponent));
  } else if (exponent < 0) {
    // 0.00125 has digits "125" and exponent -3, so two zeros go between the point and the digits.
    out = "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
  } else {
    const auto intLength = static_cast<size_t>(exponent + 1);
    // 1500 has digits "15" and exponent 3, so intLength is 4 and two zeros are added: "1500.0".
    // 12.5 has three digits against an intLength of 2 and is split by the point instead.
    if (digits.size() <= intLength) {
      out = digits + std::string(intLength - digits.size(), '0') + ".0";
    } else {
      out = digits.substr(0, intLength) + "." + digits.substr(intLength);
    }
  }
  if (negative) out.insert(out.begin(), '-');
  return QString::fromLatin1(out.data(), static_cast<qsizetype>(out.size()));
}

namespace {

bool isDecimalForm(const std::string& s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t digitsBefore = 0;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digitsBefore;
  size_t digitsAfter = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digitsAfter;
  }
  // One digit on either side of the point is enough: "5." and ".5" pass, a lone sign or point does
  // not.
  if (digitsBefore + digitsAfter == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exponentDigits = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++exponentDigits;
    if (exponentDigits == 0) return false;
  }
  return i == s.size();
}

// For a form that from_chars reports out of range: true when it overflows (as opposed to
// underflowing towards zero).
bool overflows(const std::string& s) {
  long long pointPosition = 0;  // decimal exponent of the first significant digit
  bool seenSignificant = false;
  long long integerDigits = 0;
  long long leadingFractionZeros = 0;
  bool inFraction = false;
  size_t i = 0;
  if (s[i] == '+' || s[i] == '-') ++i;
  for (; i < s.size() && s[i] != 'e' && s[i] != 'E'; ++i) {
    if (s[i] == '.') {
      inFraction = true;
      continue;
    }
    if (!seenSignificant && s[i] != '0') seenSignificant = true;
    if (!inFraction && seenSignificant) ++integerDigits;
    if (inFraction && !seenSignificant) ++leadingFractionZeros;
  }
  if (!seenSignificant) return false;
  long long exponent = 0;
  if (i < s.size()) {
    const std::string tail = s.substr(i + 1);
    try {
      exponent = std::stoll(tail);
    } catch (const std::out_of_range&) {
      // An exponent too long for long long is replaced by a million with the same sign, which
      // keeps its direction.
      exponent = tail.front() == '-' ? -1000000 : 1000000;
    }
  }
  // 1e400 gives 1 + 400 = 401, an overflow; 0.001e-400 has two zeros after the point and gives
  // -400 - 2 = -402, an underflow.
  pointPosition = integerDigits > 0 ? integerDigits + exponent : exponent - leadingFractionZeros;
  return pointPosition > 0;
}

}  // namespace

double parseNumberText(const QString& text) {
  const QString trimmed = text.trimmed();
  QString unsignedPart = trimmed;
  // Used only for infinities and out-of-range results; from_chars reads a minus sign itself.
  double sign = 1;
  if (unsignedPart.startsWith(QLatin1Char('+')) || unsignedPart.startsWith(QLatin1Char('-'))) {
    if (unsignedPart.startsWith(QLatin1Char('-'))) sign = -1;
    unsignedPart = unsignedPart.mid(1);
  }
  if (unsignedPart == QLatin1String("NaN")) return std::nan("");
  if (unsignedPart == QLatin1String("Infinity")) return sign * HUGE_VAL;

  const std::string s = trimmed.toStdString();
  if (!isDecimalForm(s)) return 0;
  // from_chars takes no leading '+'.
  const char* begin = s.data() + (s.front() == '+' ? 1 : 0);
  double value = 0;
  const auto result = std::from_chars(begin, s.data() + s.size(), value);
  // from_chars leaves value unchanged when out of range, so the result is chosen here: "-1e400"
  // reads as minus infinity, "-1e-400" as negative zero.
  if (result.ec == std::errc::result_out_of_range) {
    return overflows(s) ? sign * HUGE_VAL : sign * 0.0;
  }
  if (result.ec != std::errc()) return 0;
  return value;
}
