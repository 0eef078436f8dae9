/*
 * Implements Variant's conversions. Each is a switch over the held kind that either returns a
 * converted value or ends in CastError, which throws EConvertError naming both types. Empty
 * converts to zero, false or an empty text; every conversion refuses Null and Array. Texts are
 * read and written in FloatText's invariant formats and the fixed yyyy-mm-dd form here, never
 * through FormatSettings.
 */
#include "cardbridge/common/Variant.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "cardbridge/common/Error.h"
#include "cardbridge/common/FloatText.h"
#include "cardbridge/common/Utf.h"

namespace cb {

const char* Variant::TypeName() const {
  switch (Type()) {
    case VarType::Empty:
      return "Empty";
    case VarType::Null:
      return "Null";
    case VarType::I4:
      return "Integer";
    case VarType::Bool:
      return "Boolean";
    case VarType::R8:
      return "Double";
    case VarType::Str:
      return "String";
    case VarType::Date:
      return "Date";
    case VarType::Array:
      return "Array";
  }
  return "Unknown";
}

// Marked noreturn, so a conversion may end in this call without a return statement.
void Variant::CastError(const char* target) const {
  throw EConvertError(
      Format("Could not convert variant of type (%s) into type (%s)", TypeName(), target));
}

namespace {

bool RoundToInt(double d, int32_t& out) {
  // Halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4; NaN fails the range test below and
  // is refused.
  const double r = std::nearbyint(d);  // banker's rounding under the default mode
  if (!(r >= std::numeric_limits<int32_t>::min() && r <= std::numeric_limits<int32_t>::max()))
    return false;
  out = static_cast<int32_t>(r);
  return true;
}

}  // namespace

int32_t Variant::ToInt() const {
  switch (Type()) {
    case VarType::Empty:
      return 0;
    case VarType::I4:
      return AsI4();
    case VarType::Bool:
      return AsBool() ? -1 : 0;
    case VarType::R8:
    case VarType::Date: {
      int32_t out;
      if (RoundToInt(Type() == VarType::R8 ? AsR8() : AsDate(), out)) return out;
      break;
    }
    case VarType::Str: {
      int32_t out;
      // Integer syntax comes first, so "$10" gives 16 and leading blanks are accepted; otherwise a
      // decimal text is rounded, "2.5" giving 2.
      if (TryStrToInt(AsStr(), out)) return out;
      double d;
      if (TryStrToFloatInvariant(AsStr(), d) && RoundToInt(d, out)) return out;
      break;
    }
    case VarType::Null:
    case VarType::Array:
      break;
  }
  CastError("Integer");
}

double Variant::ToDouble() const {
  switch (Type()) {
    case VarType::Empty:
      return 0;
    case VarType::I4:
      return AsI4();
    case VarType::Bool:
      return AsBool() ? -1 : 0;
    case VarType::R8:
      return AsR8();
    case VarType::Date:
      return AsDate();
    case VarType::Str: {
      double d;
      // Blanks around the text are trimmed before the strict parse, so " 1.5 " gives 1.5.
      if (TryStrToFloatInvariant(Trim(AsStr()), d)) return d;
      break;
    }
    case VarType::Null:
    case VarType::Array:
      break;
  }
  CastError("Double");
}

bool Variant::ToBool() const {
  switch (Type()) {
    case VarType::Empty:
      return false;
    case VarType::I4:
      return AsI4() != 0;
    case VarType::Bool:
      return AsBool();
    case VarType::R8:
      return AsR8() != 0;
    case VarType::Date:
      return AsDate() != 0;
    case VarType::Str: {
      // Case-insensitive "true" or "false" first, then any number text: "0.0" gives false, "2"
      // gives true.
      if (SameTextAscii(AsStr(), "true")) return true;
      if (SameTextAscii(AsStr(), "false")) return false;
      double d;
      if (TryStrToFloatInvariant(AsStr(), d)) return d != 0;
      break;
    }
    case VarType::Null:
    case VarType::Array:
      break;
  }
  CastError("Boolean");
}

std::string Variant::ToString() const {
  switch (Type()) {
    case VarType::Empty:
      return {};
    case VarType::I4:
      return std::to_string(AsI4());
    case VarType::Bool:
      return AsBool() ? "True" : "False";
    case VarType::R8:
      // Numbers are written with '.', whatever FormatSettings says.
      return FloatToStrGeneral(AsR8());
    case VarType::Date:
      return DateTimeToText(AsDate());
    case VarType::Str:
      return AsStr();
    case VarType::Null:
    case VarType::Array:
      break;
  }
  CastError("String");
}

TDateTime Variant::ToDate() const {
  switch (Type()) {
    case VarType::Empty:
      return 0;
    case VarType::I4:
      return AsI4();
    case VarType::R8:
      return AsR8();
    case VarType::Date:
      return AsDate();
    case VarType::Str: {
      TDateTime d;
      if (TryTextToDateTime(AsStr(), d)) return d;
      break;
    }
    case VarType::Bool:
    case VarType::Null:
    case VarType::Array:
      break;
  }
  CastError("Date");
}

std::string DateTimeToText(TDateTime value) {
  const DateParts p = DecodeDateTime(value);
  char buf[48];
  // The time part is left out only when the whole time of day, milliseconds included, is zero;
  // milliseconds themselves are never written.
  if (p.hour == 0 && p.minute == 0 && p.second == 0 && p.millisecond == 0)
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", p.year, p.month, p.day);
  else
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour,
                  p.minute, p.second);
  return buf;
}

bool TryTextToDateTime(const std::string& t, TDateTime& out) {
  DateParts p;
  int consumed = 0;
  // consumed must reach 10, so every field must have its full width: "yyyy-m-d" stops short and is
  // refused.
  if (std::sscanf(t.c_str(), "%4d-%2d-%2d%n", &p.year, &p.month, &p.day, &consumed) != 3 ||
      consumed != 10)
    return false;
  size_t i = 10;
  if (i < t.size()) {
    if (t[i] != 'T' && t[i] != ' ') return false;
    ++i;
    int n = 0;
    const int got =
        std::sscanf(t.c_str() + i, "%2d:%2d%n:%2d%n", &p.hour, &p.minute, &n, &p.second, &n);
    if (got < 2) return false;
    i += static_cast<size_t>(n);
    if (i < t.size() && t[i] == '.') {
      ++i;
      int ms = 0, digits = 0;
      while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
        // Digits past the third are read and dropped; short fractions are scaled, so ".5" gives
        // 500 ms.
        if (digits < 3) ms = ms * 10 + (t[i] - '0');
        ++digits;
        ++i;
      }
      while (digits < 3) ms *= 10, ++digits;
      p.millisecond = ms;
    }
    if (i != t.size()) return false;
  }
  // Any cardbridge Exception from the encoding, such as one for a date that does not exist,
  // becomes a plain false.
  try {
    out = EncodeDateTime(p);
  } catch (const Exception&) {
    return false;
  }
  return true;
}

}  // namespace cb
