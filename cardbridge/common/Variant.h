// The platform's VARIANT, reduced to the kinds cardbridge handles: empty, null,
// 32-bit integer (VT_I4), Boolean (VT_BOOL), double (VT_R8), text, date and a
// one-dimensional array of variants (VT_ARRAY | VT_VARIANT).
// Text is UTF-8 here; the object server turns it into the wire's wide text.
// Conversions follow the platform's rules and raise its messages.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "cardbridge/common/DateTime.h"

namespace cb {

enum class VarType { Empty, Null, I4, Bool, R8, Str, Date, Array };

class Variant {
 public:
  Variant() = default;
  static Variant Null() {
    Variant v;
    v.value_ = NullTag{};
    return v;
  }
  Variant(int32_t v) : value_(v) {}                   // NOLINT: implicit like VARIANT
  Variant(bool v) : value_(v) {}                      // NOLINT
  Variant(double v) : value_(v) {}                    // NOLINT
  Variant(std::string v) : value_(std::move(v)) {}    // NOLINT
  Variant(const char* v) : value_(std::string(v)) {}  // NOLINT
  static Variant FromDate(TDateTime d) {
    Variant v;
    v.value_ = DateTag{d};
    return v;
  }
  static Variant FromArray(std::vector<Variant> items) {
    Variant v;
    v.value_ = std::move(items);
    return v;
  }

  VarType Type() const { return static_cast<VarType>(value_.index()); }
  bool IsEmpty() const { return Type() == VarType::Empty; }
  bool IsNull() const { return Type() == VarType::Null; }
  bool IsEmptyOrNull() const { return IsEmpty() || IsNull(); }

  // The platform's type names, as its conversion messages show them.
  const char* TypeName() const;

  // Conversions; each throws EConvertError ("Could not convert variant of type
  // (%s) into type (%s)") where the platform refuses.
  int32_t ToInt() const;
  double ToDouble() const;
  bool ToBool() const;
  std::string ToString() const;
  TDateTime ToDate() const;

  // Direct access for callers that checked Type().
  int32_t AsI4() const { return std::get<int32_t>(value_); }
  bool AsBool() const { return std::get<bool>(value_); }
  double AsR8() const { return std::get<double>(value_); }
  const std::string& AsStr() const { return std::get<std::string>(value_); }
  TDateTime AsDate() const { return std::get<DateTag>(value_).value; }
  const std::vector<Variant>& AsArray() const { return std::get<std::vector<Variant>>(value_); }

  friend bool operator==(const Variant& a, const Variant& b) { return a.value_ == b.value_; }

 private:
  struct NullTag {
    friend bool operator==(NullTag, NullTag) { return true; }
  };
  struct DateTag {
    TDateTime value;
    friend bool operator==(DateTag a, DateTag b) { return a.value == b.value; }
  };
  [[noreturn]] void CastError(const char* target) const;

  std::variant<std::monostate, NullTag, int32_t, bool, double, std::string, DateTag,
               std::vector<Variant>>
      value_;
};

// Text of a date-time as the platform shows it by default: "yyyy-mm-dd" with
// " hh:nn:ss" when there is a time of day.
std::string DateTimeToText(TDateTime value);
// Parses "yyyy-mm-dd", optionally followed by "T" or a blank and "hh:nn[:ss[.zzz]]".
bool TryTextToDateTime(const std::string& text, TDateTime& out);

}  // namespace cb
