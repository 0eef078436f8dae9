// The code-page port: one table, run against the adapter of the platform the
// suite is built for (iconv on Linux, code page 936 on Windows). Where Windows'
// code page 936 and iconv's GBK differ (GBK's user-defined areas, which Windows
// maps to private-use characters, and 0xFF, which it maps to U+F8F5), both
// give "?"; best-fit substitutions are off; faulty input becomes one "?" per
// unit as CodePageUnits.h cuts it.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/CodePage.h"

namespace cb::platform {
namespace {

struct ToGbkCase {
  const char* name;
  std::string utf8;
  std::string gbk;
};
void PrintTo(const ToGbkCase& c, std::ostream* os) {
  *os << c.name;
}

class Utf8ToGbkTable : public ::testing::TestWithParam<ToGbkCase> {};

TEST_P(Utf8ToGbkTable, Converts) {
  EXPECT_EQ(Utf8ToGbk(GetParam().utf8), GetParam().gbk);
}

// Characters converted before (an adapter may keep their forms) convert the
// same again, alone and among others.
TEST_P(Utf8ToGbkTable, ConvertsTheSameAgain) {
  const ToGbkCase& c = GetParam();
  EXPECT_EQ(Utf8ToGbk(c.utf8), c.gbk);
  EXPECT_EQ(Utf8ToGbk(c.utf8), c.gbk);
  EXPECT_EQ(Utf8ToGbk("中" + c.utf8 + "x" + c.utf8), "\xD6\xD0" + c.gbk + "x" + c.gbk);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8ToGbkTable,
    ::testing::Values(
        ToGbkCase{"Ascii", "SELECT 1;\r\n", "SELECT 1;\r\n"},
        ToGbkCase{"Chinese", "中文", "\xD6\xD0\xCE\xC4"},
        ToGbkCase{"FullWidthPunctuation", "，。：", "\xA3\xAC\xA1\xA3\xA3\xBA"},
        ToGbkCase{"IdeographicSpace", "\xE3\x80\x80", "\xA1\xA1"}, ToGbkCase{"Euro", "€", "\x80"},
        ToGbkCase{"PinyinLetter", "à", "\xA8\xA4"}, ToGbkCase{"Cjk4E02", "丂", "\x81\x40"},
        // Windows would write the user-defined bytes AA A1 and FF.
        ToGbkCase{"PrivateUseE000", "a\xEE\x80\x80z", "a?z"},
        ToGbkCase{"PrivateUseF8F5", "\xEF\xA3\xB5", "?"},
        // Best fit would write "A" and "\".
        ToGbkCase{"NoBestFitUmlaut", "Ä", "?"}, ToGbkCase{"NoBestFitYen", "¥", "?"},
        ToGbkCase{"BeyondBmpIsOneMark", "a😀b", "a?b"}, ToGbkCase{"Overlong", "a\xC0\x80z", "a?z"},
        ToGbkCase{"EncodedSurrogate", "\xED\xA0\x80z", "?z"},
        ToGbkCase{"CutShort", "a\xE4\xB8", "a?"},
        ToGbkCase{"CutShortBeforeAscii", "\xE4\xB8z", "?z"},
        ToGbkCase{"StrayContinuation", "\x80\x80z", "??z"}, ToGbkCase{"Empty", "", ""}),
    [](const ::testing::TestParamInfo<ToGbkCase>& info) { return std::string(info.param.name); });

struct FromGbkCase {
  const char* name;
  std::string gbk;
  std::string utf8;
};
void PrintTo(const FromGbkCase& c, std::ostream* os) {
  *os << c.name;
}

class GbkToUtf8Table : public ::testing::TestWithParam<FromGbkCase> {};

TEST_P(GbkToUtf8Table, Converts) {
  EXPECT_EQ(GbkToUtf8(GetParam().gbk), GetParam().utf8);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GbkToUtf8Table,
    ::testing::Values(FromGbkCase{"Ascii", "key=value\r\n", "key=value\r\n"},
                      FromGbkCase{"Chinese", "\xD6\xD0\xCE\xC4", "中文"},
                      FromGbkCase{"TrailInAsciiRange", "\x81\x40", "丂"},
                      FromGbkCase{"Euro", "\x80", "€"},
                      FromGbkCase{"RomanNumeral", "\xA2\xA1", "ⅰ"},
                      FromGbkCase{"CompatibilityIdeograph", "\xFE\x4F", "\xEF\xA8\xA9"},
                      // User-defined areas: Windows reads private-use characters, iconv nothing.
                      FromGbkCase{"UserDefinedAAA1", "\xAA\xA1", "?"},
                      FromGbkCase{"UserDefinedA140", "x\xA1\x40y", "x?y"},
                      FromGbkCase{"UserDefinedF8A1", "\xF8\xA1", "?"},
                      FromGbkCase{"UserDefinedA2A0", "\xA2\xA0", "?"},
                      FromGbkCase{"UserDefinedFE50", "\xFE\x50", "?"},
                      FromGbkCase{"UnassignedPair", "\xA2\xAB", "?"},
                      // A lead byte before a byte that cannot trail: the lead alone is the unit.
                      FromGbkCase{"LeadBeforeDigit", "\x81\x30", "?0"},
                      FromGbkCase{"LeadBeforeDelete", "\x81\x7F", "?\x7F"},
                      FromGbkCase{"LeadBeforeFF", "\x81\xFF", "??"},
                      FromGbkCase{"LoneFF", "a\xFFz", "a?z"},
                      FromGbkCase{"LeadAtEnd", "a\xD6", "a?"}, FromGbkCase{"Empty", "", ""}),
    [](const ::testing::TestParamInfo<FromGbkCase>& info) { return std::string(info.param.name); });

// Every two-byte GBK character read and written again comes back unchanged,
// and every one that GBK's user-defined areas hold reads as "?".
TEST(CodePage, EveryPairRoundTripsOrIsRefused) {
  int characters = 0;
  int refused = 0;
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      if (trail == 0x7F) continue;
      const std::string pair{static_cast<char>(lead), static_cast<char>(trail)};
      const std::string text = GbkToUtf8(pair);
      if (text == "?") {
        ++refused;
        continue;
      }
      ++characters;
      ASSERT_EQ(Utf8ToGbk(text), pair) << std::hex << lead << trail;
    }
  }
  // The pairs to which both tables give the same character; the others are
  // GBK's 2 149 user-defined places and unassigned ones.
  EXPECT_EQ(characters, 21791);
  EXPECT_EQ(refused, 126 * 190 - characters);
}

}  // namespace
}  // namespace cb::platform
