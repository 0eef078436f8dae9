/*
 * Converts doubles to and from the invariant texts used for exchange and display. Formatting
 * prints 15 significant digits in C's exponent form, strips trailing zeros and then lays the
 * digits out in scientific or plain notation. The parsers check the whole text's shape by hand
 * before converting, so no partial match gets through.
 */
#include "cardbridge/common/FloatText.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace cb {

namespace {

// The value's text, 15 significant digits; `scientific_allowed` false keeps
// the plain form at every magnitude.
std::string FloatText(double value, char sep, bool scientific_allowed) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  if (value == 0) return "0";
  char buf[64];
  // 15 significant digits, rounded: d.dddddddddddddde[+-]xx
  std::snprintf(buf, sizeof buf, "%.14e", value);
  const char* p = buf;
  std::string out;
  if (*p == '-') {
    out += '-';
    ++p;
  }
  std::string digits;
  for (; *p && *p != 'e'; ++p)
    if (std::isdigit(static_cast<unsigned char>(*p))) digits += *p;
  const int exponent = std::atoi(p + 1);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  // An exponent of -4 stays plain: 0.00015 gives exponent -4 and digits "15", written below as "0"
  // and the separator, then three zeros, then "15".
  if (scientific_allowed && (exponent >= 15 || exponent < -4)) {
    out += digits[0];
    if (digits.size() > 1) {
      out += sep;
      out.append(digits, 1, std::string::npos);
    }
    out += 'E';
    out += std::to_string(exponent);
    return out;
  }
  if (exponent < 0) {
    out += '0';
    out += sep;
    out.append(static_cast<size_t>(-exponent - 1), '0');
    out += digits;
    return out;
  }
  // Example: 1234.5 has digits "12345" and exponent 3, so four integer digits, giving "1234.5";
  // 1E15 in decimal mode pads "1" with 15 zeros.
  const size_t int_len = static_cast<size_t>(exponent) + 1;
  if (digits.size() <= int_len) {
    out += digits;
    out.append(int_len - digits.size(), '0');
  } else {
    out.append(digits, 0, int_len);
    out += sep;
    out.append(digits, int_len, std::string::npos);
  }
  return out;
}

}  // namespace

std::string FloatToStrGeneral(double value, char sep) {
  return FloatText(value, sep, true);
}

std::string FloatToStrDecimal(double value) {
  return FloatText(value, '.', false);
}

bool TryStrToFloatInvariant(const std::string& s, double& out) {
  size_t i = 0;
  const size_t n = s.size();
  if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
  size_t digits = 0;
  while (i < n && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
  if (i < n && s[i] == '.') {
    ++i;
    while (i < n && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
  }
  // Refuses texts with no mantissa digits, such as "." or "-e5"; this also guarantees that s[0]
  // below exists.
  if (digits == 0) return false;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exp_digits = 0;
    while (i < n && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  if (i != n) return false;
  // from_chars reads "." whatever the process locale says (strtod would follow
  // LC_NUMERIC, which a GUI toolkit may set from the environment).
  const char* first = s.data() + (s[0] == '+' ? 1 : 0);
  double value = 0;
  const auto [end, ec] = std::from_chars(first, s.data() + n, value);
  // Out-of-range values such as "1e999" are refused rather than turned into an infinity.
  if (ec != std::errc() || end != s.data() + n || !std::isfinite(value)) return false;
  out = value;
  return true;
}

bool TryStrToInt(const std::string& s, int32_t& out) {
  size_t i = 0;
  const size_t n = s.size();
  while (i < n && s[i] == ' ') ++i;
  bool negative = false;
  if (i < n && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  int base = 10;
  // "$FF" and "0xff" both read as 255 in base 16.
  if (i < n && s[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < n && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i == n) return false;
  int64_t value = 0;
  for (; i < n; ++i) {
    const int c = static_cast<unsigned char>(s[i]);
    int d;
    if (std::isdigit(c))
      d = c - '0';
    else if (base == 16 && std::isxdigit(c))
      d = std::tolower(c) - 'a' + 10;
    else
      return false;
    value = value * base + d;
    // Capping at 2^31 inside the loop keeps the int64 from overflowing on long inputs and still
    // lets "-2147483648" reach the negation.
    if (value > static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1) return false;
  }
  if (negative) value = -value;
  // "2147483648" without a minus passes the loop's cap and is refused here.
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
    return false;
  out = static_cast<int32_t>(value);
  return true;
}

}  // namespace cb
