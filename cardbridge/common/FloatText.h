// Number texts in the platform's general format: the nearest value with at most
// 15 significant digits, no trailing zeros, plain notation for magnitudes from
// 0.0001 up to below 1E15, scientific otherwise ("1E15", "1.5E-5").
#pragma once

#include <cstdint>
#include <string>

namespace cb {

std::string FloatToStrGeneral(double value, char decimal_separator = '.');

// The same nearest value with at most 15 significant digits, in plain decimal
// digits at every magnitude, as xs:decimal wants it (it has no exponent):
// "0.00001", "1.5E-5" as "0.000015", "1E15" as "1000000000000000". NaN and the
// infinities, which have no such form, come out as in FloatToStrGeneral.
std::string FloatToStrDecimal(double value);

// Parses a decimal number written with "." (optional sign, digits, optional
// fraction, optional exponent); leading and trailing blanks are refused.
bool TryStrToFloatInvariant(const std::string& text, double& out);

// Parses a 32-bit signed decimal integer the way the platform's StrToInt does:
// optional leading blanks, an optional sign, digits (or "$"/"0x" hexadecimal).
bool TryStrToInt(const std::string& text, int32_t& out);

}  // namespace cb
