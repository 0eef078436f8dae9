#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Conversion of GB2312 text into the DIBAL scale's own two-byte character code. Texts are
// 8-bit byte sequences; bytes are compared as unsigned values.
namespace scalelink {

// Converts a text for the scale: every byte above 0xA0 forms a pair with the byte after it
// (alone when it is the last byte) and the pair becomes its scale code; every other byte
// passes unchanged. The result has as many bytes as the text. Empty when any pair cannot be
// converted (a lone last lead byte, a trail byte below 0xA0): no partial result.
std::optional<std::string> EncodeScaleText(std::string_view text);

// The two-byte scale code of a GB2312 pair: 0x80 + N div 128, then 0x80 + N mod 128, where N
// is the pair's area/position number. Empty when the pair has no plain area/position number.
std::optional<std::string> GbToScaleCode(std::string_view pair);

// For a text of exactly two bytes: the area (lead byte - 160) and the position (trail byte -
// 160), each through the mask "00" (B0 A1 gives "1601"); for any other length the empty text.
std::string GbAreaCode(std::string_view text);

// The value of a text of binary digits, most significant first. Characters other than '1'
// count as 0; digits beyond the 32nd from the right fall off.
std::int32_t BinToInt(std::string_view digits);

// text repeated count times; empty when count is 0 or negative.
std::string RepeatText(int count, std::string_view text);

}  // namespace scalelink
