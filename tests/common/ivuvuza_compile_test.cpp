// The interface header stands alone.
#include <gtest/gtest.h>

#include "cardbridge/gateway/IVuvUza.h"

// A Variant array may mix element types; ToString on the whole array throws EConvertError, while
// its elements still convert one by one.
TEST(Variant, ArraysHoldVariants) {
  const cb::Variant names =
      cb::Variant::FromArray({cb::Variant("dsGetCardInfo0"), cb::Variant(int32_t{1})});
  ASSERT_EQ(names.Type(), cb::VarType::Array);
  EXPECT_EQ(names.AsArray().size(), 2u);
  EXPECT_EQ(names.AsArray()[0].ToString(), "dsGetCardInfo0");
  EXPECT_THROW(names.ToString(), cb::EConvertError);
}
