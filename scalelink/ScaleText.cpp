#include "scalelink/ScaleText.h"

#include <algorithm>

#include "scalelink/DecimalMask.h"

namespace scalelink {
namespace {

constexpr unsigned char kLastSingleByte = 0xA0;

// The text of value as 32 binary digits, bit 31 first.
std::string IntToBin32(std::uint32_t value) {
  std::string digits(32, '0');
  for (int bit = 0; bit < 32; ++bit) {
    if (value & (std::uint32_t{1} << bit)) digits[31 - bit] = '1';
  }
  return digits;
}

}  // namespace

std::optional<std::string> EncodeScaleText(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    if (static_cast<unsigned char>(text[at]) > kLastSingleByte) {
      // A lead byte at the end forms a one-byte pair, which GbToScaleCode refuses.
      const auto code = GbToScaleCode(text.substr(at, 2));
      if (!code) return std::nullopt;
      result += *code;
      at += 2;
    } else {
      result += text[at];
      ++at;
    }
  }
  return result;
}

std::optional<std::string> GbToScaleCode(std::string_view pair) {
  const std::string area = GbAreaCode(pair);
  // A negative area or position puts a minus sign into the text: no plain number.
  if (area.empty() ||
      !std::all_of(area.begin(), area.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  // At most four digits here (area and position are at most 95), so this cannot overflow.
  std::uint32_t number = 0;
  for (char c : area) number = number * 10 + static_cast<std::uint32_t>(c - '0');
  const std::string bits = IntToBin32(number);
  // Digits 19 to 25 are bits 13 down to 7, digits 26 to 32 bits 6 down to 0; a 1 on top of
  // each sets the high bit of both code bytes.
  std::string code;
  code += static_cast<char>(BinToInt("1" + bits.substr(18, 7)));
  code += static_cast<char>(BinToInt("1" + bits.substr(25, 7)));
  return code;
}

std::string GbAreaCode(std::string_view text) {
  if (text.size() != 2) return {};
  const int area = static_cast<unsigned char>(text[0]) - 160;
  const int position = static_cast<unsigned char>(text[1]) - 160;
  return DecimalMask(area, "00") + DecimalMask(position, "00");
}

std::int32_t BinToInt(std::string_view digits) {
  std::uint32_t value = 0;
  for (char c : digits) value = (value << 1) | (c == '1' ? 1u : 0u);
  return static_cast<std::int32_t>(value);
}

std::string RepeatText(int count, std::string_view text) {
  std::string result;
  if (count <= 0) return result;
  result.reserve(static_cast<std::size_t>(count) * text.size());
  for (int i = 0; i < count; ++i) result += text;
  return result;
}

}  // namespace scalelink
