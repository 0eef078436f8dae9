// The COM object server's VARIANTs: the core's values there and back, data
// packets as byte arrays, and what a caller may pass by reference.
#include <gtest/gtest.h>

#include "cardbridge/gateway/IVuvUza.h"
#include "cardbridge/server/com/ComVariant.h"

namespace {

using cb::Variant;
using namespace cb::server::com;

// Each case converts a core Variant to a VARIANT and back, and the result must equal the original,
// including an empty string and a nested array whose last element is an empty array.
TEST(ComVariant, CoreValuesGoThereAndBackWithTheirVariantTypes) {
  const struct {
    Variant value;
    VARTYPE vt;
  } cases[] = {
      {Variant(), VT_EMPTY},
      {Variant::Null(), VT_NULL},
      {Variant(int32_t{-13}), VT_I4},
      {Variant(true), VT_BOOL},
      {Variant(false), VT_BOOL},
      {Variant(1280.5), VT_R8},
      {Variant::FromDate(46203.5), VT_DATE},
      {Variant(std::string("没有找到该卡！")), VT_BSTR},
      {Variant(std::string()), VT_BSTR},
      {Variant::FromArray(
           {Variant(std::string("dsGetCardInfo0")), Variant(int32_t{7}), Variant::FromArray({})}),
       VT_ARRAY | VT_VARIANT},
  };
  for (const auto& c : cases) {
    OwnedVariant v;
    ToVariant(c.value, v.get());
    EXPECT_EQ((*v).vt, c.vt);
    EXPECT_EQ(FromVariant(*v), c.value);
  }
  OwnedVariant t;
  ToVariant(Variant(true), t.get());
  EXPECT_EQ((*t).boolVal, VARIANT_TRUE);  // -1, as callers test it
  OwnedVariant text;
  ToVariant(Variant(std::string("卡号")), text.get());
  // The UTF-8 core string reads back from the BSTR as the same two UTF-16 characters.
  EXPECT_EQ(FromBstr((*text).bstrVal), u"卡号");
}

// The packet must be a zero-based, one-dimensional byte array of the XML's bytes; "陈" is three
// bytes in UTF-8, so the length is xml.size(), not the character count.
TEST(ComVariant, DataPacketIsAByteArrayOfItsXml) {
  const std::string xml =
      "<?xml version=\"1.0\" standalone=\"yes\"?><DATAPACKET Version=\"2.0\"><METADATA/>"
      "<ROWDATA><ROW name=\"陈\"/></ROWDATA></DATAPACKET>";
  OwnedVariant v;
  PacketToVariant(xml, v.get());
  ASSERT_EQ((*v).vt, VT_ARRAY | VT_UI1);
  // Starting at -1 keeps a failed bound query from passing as 0.
  LONG lower = -1, upper = -1;
  SafeArrayGetLBound((*v).parray, 1, &lower);
  SafeArrayGetUBound((*v).parray, 1, &upper);
  EXPECT_EQ(lower, 0);
  // The upper bound is inclusive: n bytes give bounds 0..n-1, so upper + 1 must equal n.
  EXPECT_EQ(upper + 1, static_cast<LONG>(xml.size()));
  // A byte array reads back as a string Variant, not as an array.
  EXPECT_EQ(FromVariant(*v), Variant(xml));
  OwnedVariant empty;
  PacketToVariant("", empty.get());
  EXPECT_EQ(FromVariant(*empty), Variant(std::string()));
}

// By-reference VARIANTs are read through their pointers, VT_I2 and VT_R4 widen to int32 and
// double, and an interface is refused.
TEST(ComVariant, ReferencesSmallerTypesAndRefusedKinds) {
  LONG i4 = 35;
  BSTR text = ToBstr(u"8800000000001234");
  VARIANT inner;
  VariantInit(&inner);
  inner.vt = VT_I2;
  inner.iVal = -2;
  VARIANT cases[4];
  for (auto& c : cases) VariantInit(&c);
  cases[0].vt = VT_BYREF | VT_I4, cases[0].plVal = &i4;
  cases[1].vt = VT_BYREF | VT_BSTR, cases[1].pbstrVal = &text;
  cases[2].vt = VT_BYREF | VT_VARIANT, cases[2].pvarVal = &inner;
  // 0.5 is exact in float, so the widened double compares equal.
  cases[3].vt = VT_R4, cases[3].fltVal = 0.5f;
  EXPECT_EQ(FromVariant(cases[0]), Variant(int32_t{35}));
  EXPECT_EQ(FromVariant(cases[1]), Variant(std::string("8800000000001234")));
  EXPECT_EQ(FromVariant(cases[2]), Variant(int32_t{-2}));
  EXPECT_EQ(FromVariant(cases[3]), Variant(0.5));
  // cases[1] only borrowed the BSTR, so it is freed once here.
  SysFreeString(text);

  VARIANT unknown;
  VariantInit(&unknown);
  unknown.vt = VT_UNKNOWN;
  unknown.punkVal = nullptr;
  try {
    FromVariant(unknown);
    ADD_FAILURE() << "no error";
  } catch (const cb::ComError& e) {
    // A refused kind surfaces as DISP_E_TYPEMISMATCH.
    EXPECT_EQ(e.HResult(), static_cast<int32_t>(DISP_E_TYPEMISMATCH));
  }
  // A null BSTR reads as empty text.
  EXPECT_EQ(FromBstr(nullptr), u"");
}

}  // namespace
