/*
 * Tests the shared helpers one function at a time: number-to-text forms, Variant conversions, date
 * arithmetic and parsing, UTF-8, UTF-16 and GBK text, and XML escaping. Each test calls a helper
 * directly with fixed inputs and compares exact strings or numbers, so the tests share no state
 * and may run in any order. The table-driven tests print the input beside any mismatch.
 */
#include <gtest/gtest.h>

#include "cardbridge/common/DateTime.h"
#include "cardbridge/common/Error.h"
#include "cardbridge/common/FloatText.h"
#include "cardbridge/common/Utf.h"
#include "cardbridge/common/Variant.h"
#include "cardbridge/common/XmlText.h"
#include "platform/CodePage.h"

namespace cb {
namespace {

// The plain form holds down to 0.0001; 0.00001 switches to an exponent. At most 15 significant
// digits are kept, so 1/3 shows fifteen threes, and 1e15, which needs sixteen digits, takes an
// exponent.
TEST(FloatToStrGeneral, PlainAndScientificForms) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {12.5, "12.5"},
      {100, "100"},
      {0.0001, "0.0001"},
      {0.00001, "1E-5"},
      {0.000015, "1.5E-5"},
      {1e15, "1E15"},
      {-12.5, "-12.5"},
      {1.0 / 3, "0.333333333333333"},
      {999999999999999.0, "999999999999999"},
      {123456.789, "123456.789"},
      {-0.00002, "-2E-5"},
      {1.5e20, "1.5E20"},
  };
  for (const auto& c : cases) EXPECT_EQ(FloatToStrGeneral(c.value), c.text) << c.value;
  // The optional second argument picks the decimal separator.
  EXPECT_EQ(FloatToStrGeneral(12.5, ','), "12,5");
}

// The decimal form keeps the general form's value and digits but never uses an
// exponent, which xs:decimal does not have.
TEST(FloatToStrDecimal, SameValueInPlainDigitsAtEveryMagnitude) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {12.5, "12.5"},
      {100, "100"},
      {0.0001, "0.0001"},
      {0.00001, "0.00001"},
      {0.000015, "0.000015"},
      {-0.00002, "-0.00002"},
      {1e15, "1000000000000000"},
      {1.5e20, "150000000000000000000"},
      {-1234567890123456789.0, "-1234567890123460000"},
      {1.0 / 3, "0.333333333333333"},
      {1e-20 / 3, "0.00000000000000000000333333333333333"},
      {999999999999999.0, "999999999999999"},
      {123456.789, "123456.789"},
  };
  for (const auto& c : cases) EXPECT_EQ(FloatToStrDecimal(c.value), c.text) << c.value;
}

TEST(Variant, ConversionsFollowThePlatformRules) {
  EXPECT_EQ(Variant().ToInt(), 0);
  EXPECT_EQ(Variant("42").ToInt(), 42);
  // True converts to -1, with all bits set, not to 1.
  EXPECT_EQ(Variant(true).ToInt(), -1);
  EXPECT_EQ(Variant(2.5).ToInt(), 2);  // banker's rounding
  EXPECT_EQ(Variant(int32_t{7}).ToString(), "7");
  EXPECT_EQ(Variant(12.5).ToString(), "12.5");
  // FAIL() is reached only if no EConvertError is thrown; the message names both the source type
  // and the target type.
  try {
    Variant::Null().ToString();
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "Could not convert variant of type (Null) into type (String)");
  }
  EXPECT_THROW(Variant("abc").ToInt(), EConvertError);
  EXPECT_THROW(Variant("12,5").ToDouble(), EConvertError);
}

TEST(DateTime, RoundTripsAndText) {
  // Days are counted from 1899-12-30, so 1900-01-01 is day 2.
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0);
  EXPECT_EQ(EncodeDate(1900, 1, 1), 2);
  // The fields run year, month, day, hour, minute, second, millisecond, as the decoded second and
  // millisecond confirm.
  const TDateTime d = EncodeDateTime({2024, 3, 5, 10, 20, 30, 45});
  const DateParts p = DecodeDateTime(d);
  EXPECT_EQ(p.year, 2024);
  EXPECT_EQ(p.day, 5);
  EXPECT_EQ(p.second, 30);
  EXPECT_EQ(p.millisecond, 45);
  EXPECT_EQ(DateTimeToText(EncodeDate(2024, 3, 5)), "2024-03-05");
  TDateTime t;
  EXPECT_TRUE(TryTextToDateTime("2024-03-05 10:20:30", t));
  // Parsing checks the calendar, so a day that does not exist fails.
  EXPECT_FALSE(TryTextToDateTime("2024-02-30", t));
}

TEST(Text, Utf16AndGbk) {
  const std::string s = "卡号：A1😀";
  // The round trip keeps the four-byte character, which needs a surrogate pair in UTF-16.
  EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(s)), s);
  EXPECT_EQ(platform::Utf8ToGbk("中"), "\xD6\xD0");
  EXPECT_EQ(platform::GbkToUtf8("\xD6\xD0"), "中");
  EXPECT_EQ(platform::Utf8ToGbk("a😀b"), "a?b");  // GBK lacks the emoji
  EXPECT_EQ(Trim(" \t x \r\n"), "x");
  // Only ASCII letters are lowered, and multi-byte characters pass through untouched.
  EXPECT_EQ(AsciiLower("ABC中Z"), "abc中z");
}

TEST(XmlEscape, EscapesMarkupAndKeepsCrAndAttributeWhitespace) {
  EXPECT_EQ(XmlEscape("a<b & \"c\" > d"), "a&lt;b &amp; &quot;c&quot; &gt; d");
  // CR as a reference survives a reader's line-end folding; in an attribute,
  // tab and LF too survive its value normalisation.
  EXPECT_EQ(XmlEscape("1\r\n2\t3"), "1&#xD;\n2\t3");
  EXPECT_EQ(XmlEscape("1\r\n2\t3", /*attribute=*/true), "1&#xD;&#xA;2&#x9;3");
  // Valid multi-byte UTF-8 is copied unchanged.
  EXPECT_EQ(XmlEscape("卡号：😀 \xEF\xBF\xBD"), "卡号：😀 \xEF\xBF\xBD");
}

TEST(XmlEscape, RefusesWhatXmlCannotCarryNamingTheText) {
  const struct {
    std::string text;
    const char* what;
  } cases[] = {
      {std::string("a\0b", 3), "the control character U+0000"},
      {"a\x01", "the control character U+0001"},
      {"\x1B[0m", "the control character U+001B"},
      {"\x0B", "the control character U+000B"},
      {"ok\xEF\xBF\xBE", "the character U+FFFE"},
      {"\xEF\xBF\xBF", "the character U+FFFF"},
      {"\xD6\xD0", "bytes that are not UTF-8"},          // GBK, not UTF-8
      {"\xC0\xAF", "bytes that are not UTF-8"},          // overlong "/"
      {"\xED\xA0\x80", "bytes that are not UTF-8"},      // a surrogate
      {"\xE4\xB8", "bytes that are not UTF-8"},          // cut short
      {"\xF4\x90\x80\x80", "bytes that are not UTF-8"},  // beyond U+10FFFF
  };
  // Each bad input is tried in both text and attribute mode, and the message starts with the label
  // passed as the third argument.
  for (const auto& c : cases) {
    for (bool attribute : {false, true}) {
      try {
        XmlEscape(c.text, attribute, "Field vd_name");
        ADD_FAILURE() << c.what << " was escaped";
      } catch (const EXmlText& e) {
        EXPECT_EQ(e.Message(),
                  std::string("Field vd_name holds ") + c.what + ", which XML cannot carry");
      }
    }
  }
}

}  // namespace
}  // namespace cb
