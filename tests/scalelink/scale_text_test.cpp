/*
 * Tests the conversion of GB text into the scale's two-byte codes, and the small helpers it uses.
 * EncodeScaleText passes bytes up to 0xA0 alone and turns each lead byte from 0xA1 on, together
 * with its trail, into two code bytes, so the length is kept. A lead byte without a usable trail
 * fails the whole text. GbToScaleCode is checked against the closed form for every pair.
 */
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>

#include "scalelink/DecimalMask.h"
#include "scalelink/ScaleText.h"

namespace scalelink {
namespace {

struct EncodeCase {
  const char* what;
  std::string text;
  std::optional<std::string> scale;
};

TEST(EncodeScaleText, ConvertsPairsAndPassesOtherBytes) {
  // 0x81 is below 0xA1, so it passes alone and the pair after it still converts.
  const EncodeCase cases[] = {
      {"empty text", "", ""},
      {"ASCII only", "Ab 1-9", "Ab 1-9"},
      {"bytes 0x80 to 0xA0 alone", "\x80\x9F\xA0", "\x80\x9F\xA0"},
      {"first GB2312 character", "\xB0\xA1", "\x8C\xC1"},
      {"zhong between ASCII", "\x41\xD6\xD0\x31", "\x41\xAA\xC8\x31"},
      {"last GB2312 character", "\xF7\xFE", "\xC4\xDA"},
      {"ideographic space", "\xA1\xA1", "\x80\xE5"},
      {"trail byte 0xA0", "\xB0\xA0", "\x8C\xC0"},
      {"largest pair", "\xFF\xFF", "\xCA\xFB"},
      {"GBK lead byte passes alone", "\x81\xB0\xA1", "\x81\x8C\xC1"},
      {"lone lead byte at the end", "\x41\xB0", std::nullopt},
      {"lone lead byte only", "\xB0", std::nullopt},
      {"lead byte before ASCII", "\xB0\x41", std::nullopt},
      {"failure after a good pair", "\xB0\xA1\xD6\x31", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto scale = EncodeScaleText(c.text);
    EXPECT_EQ(scale, c.scale);
    if (scale) {
      EXPECT_EQ(scale->size(), c.text.size());
    }
  }
}

// The digit-by-digit steps must agree with the closed form for every pair that can occur.
TEST(GbToScaleCode, MatchesClosedFormForEveryPair) {
  for (int lead = 0xA1; lead <= 0xFF; ++lead) {
    for (int trail = 0xA0; trail <= 0xFF; ++trail) {
      // For B0 A1, n = 16 * 100 + 1 = 1601, and 1601 = 12 * 128 + 65, which gives 8C C1, the first
      // GB2312 case above.
      const int n = (lead - 160) * 100 + (trail - 160);
      const std::string expected{static_cast<char>(0x80 + n / 128),
                                 static_cast<char>(0x80 + n % 128)};
      const std::string pair{static_cast<char>(lead), static_cast<char>(trail)};
      ASSERT_EQ(GbToScaleCode(pair), expected) << std::hex << lead << " " << trail;
    }
  }
}

TEST(GbAreaCode, WritesAreaAndPositionThroughTwoDigitMasks) {
  EXPECT_EQ(GbAreaCode("\xB0\xA1"), "1601");
  EXPECT_EQ(GbAreaCode("\xA1\xA1"), "0101");
  // Trail 0x9B gives 155 - 160 = -5, which the two-digit mask writes as -05; GbToScaleCode refuses
  // this pair.
  EXPECT_EQ(GbAreaCode("\xB0\x9B"), "16-05");
  // Any input other than exactly two bytes gives an empty result.
  EXPECT_EQ(GbAreaCode(""), "");
  EXPECT_EQ(GbAreaCode("\xB0"), "");
  EXPECT_EQ(GbAreaCode("\xB0\xA1\xA1"), "");
  EXPECT_EQ(GbToScaleCode("\xB0\x9B"), std::nullopt);
}

TEST(BinToInt, ReadsDigitsMostSignificantFirst) {
  EXPECT_EQ(BinToInt(""), 0);
  EXPECT_EQ(BinToInt("10001100"), 0x8C);
  EXPECT_EQ(BinToInt("11111111"), 255);
  EXPECT_EQ(BinToInt("00000001"), 1);
}

TEST(RepeatText, RepeatsCountTimesAndNothingBelowOne) {
  EXPECT_EQ(RepeatText(0, " "), "");
  EXPECT_EQ(RepeatText(-3, "0"), "");
  EXPECT_EQ(RepeatText(24, "0"), std::string(24, '0'));
  EXPECT_EQ(RepeatText(3, "ab"), "ababab");
}

TEST(DecimalMask, FillsToMaskWidthAndNeverCuts) {
  struct Case {
    std::int32_t value;
    const char* mask;
    const char* text;
  } const cases[] = {
      {5, "00", "05"},
      {123, "00", "123"},
      {-5, "00", "-05"},
      {0, "0", "0"},
      {10, "0", "10"},
      {-1, "0", "-1"},
      {0, "000000", "000000"},
      {999999, "000000", "999999"},
      {INT_MIN, "0", "-2147483648"},
      {INT_MAX, "00", "2147483647"},
  };
  // The mask sets only the least width: a wider value, or a minus sign, lengthens the text.
  for (const auto& c : cases) EXPECT_EQ(DecimalMask(c.value, c.mask), c.text) << c.value << c.mask;
}

}  // namespace
}  // namespace scalelink
