#include <gtest/gtest.h>

#include "cardbridge/common/DateTime.h"
#include "cardbridge/common/Error.h"
#include "cardbridge/common/FloatText.h"
#include "cardbridge/common/Utf.h"
#include "cardbridge/common/Variant.h"
#include "platform/CodePage.h"

namespace cb {
namespace {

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
  EXPECT_EQ(FloatToStrGeneral(12.5, ','), "12,5");
}

TEST(Variant, ConversionsFollowThePlatformRules) {
  EXPECT_EQ(Variant().ToInt(), 0);
  EXPECT_EQ(Variant("42").ToInt(), 42);
  EXPECT_EQ(Variant(true).ToInt(), -1);
  EXPECT_EQ(Variant(2.5).ToInt(), 2);  // banker's rounding
  EXPECT_EQ(Variant(int32_t{7}).ToString(), "7");
  EXPECT_EQ(Variant(12.5).ToString(), "12.5");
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
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0);
  EXPECT_EQ(EncodeDate(1900, 1, 1), 2);
  const TDateTime d = EncodeDateTime({2024, 3, 5, 10, 20, 30, 45});
  const DateParts p = DecodeDateTime(d);
  EXPECT_EQ(p.year, 2024);
  EXPECT_EQ(p.day, 5);
  EXPECT_EQ(p.second, 30);
  EXPECT_EQ(p.millisecond, 45);
  EXPECT_EQ(DateTimeToText(EncodeDate(2024, 3, 5)), "2024-03-05");
  TDateTime t;
  EXPECT_TRUE(TryTextToDateTime("2024-03-05 10:20:30", t));
  EXPECT_FALSE(TryTextToDateTime("2024-02-30", t));
}

TEST(Text, Utf16AndGbk) {
  const std::string s = "卡号：A1😀";
  EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(s)), s);
  EXPECT_EQ(platform::Utf8ToGbk("中"), "\xD6\xD0");
  EXPECT_EQ(platform::GbkToUtf8("\xD6\xD0"), "中");
  EXPECT_EQ(platform::Utf8ToGbk("a😀b"), "a?b");  // GBK lacks the emoji
  EXPECT_EQ(Trim(" \t x \r\n"), "x");
  EXPECT_EQ(AsciiLower("ABC中Z"), "abc中z");
}

}  // namespace
}  // namespace cb
