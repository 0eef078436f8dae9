// Broken and mutated answers must end in a cb::Exception or in tables that can be
// walked, never in a crash, another exception type or a leak (the sanitizer
// build checks the last).
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "cardbridge/codec/DataDocBuilder.h"
#include "cardbridge/common/Error.h"
#include "codec/Mutations.h"
#include "codec/SampleAnswers.h"

namespace cb {
namespace {

// Walks every table of a loaded document the way the gateway and the writer do.
void WalkTables(tDNdataSet& ds) {
  for (int32_t i = 0; i < ds.GetTableCount(); ++i) {
    tDNdataSetTable* t = ds.GetTable(Variant(i));
    ASSERT_NE(t, nullptr);
    EXPECT_FALSE(t->Loading);
    ASSERT_GE(t->FieldDefCount(), 2);
    int rows = 0;
    for (t->First(); !t->Eof(); t->Next()) {
      for (int f = 0; f < t->FieldCount(); ++f) t->FieldValue(f);
      ++rows;
    }
    EXPECT_EQ(rows, t->RecordCount());
  }
}

TEST(MutatedAnswers, EndInAnErrorOrInUsableTables) {
  const std::string seeds[] = {
      test::ReadTestFile(CB_TESTDATA "/GetCardInfo.xml"),
      test::CardAnswer(3),
      test::Answer(
          test::Schema(test::Table("Table", test::CardColumns()) +
                       test::Table("Table1", test::Column("n", "xs:int"))) +
          test::DiffGram(test::CardRow(1) + "<Table1><n>5</n></Table1>" + test::CardRow(2))),
  };
  std::mt19937 rng(20240305);
  int loaded = 0, refused = 0;
  // More mutations than loads need: many edits (an inserted "&#0;", a cut UTF-8
  // sequence, a repeated attribute) make an answer malformed, which is refused.
  for (int n = 0; n < 1200; ++n) {
    const std::string answer = test::Mutate(seeds[n % std::size(seeds)], rng);
    tDNdataSet ds;
    try {
      ds.LoadFromResponse(answer);
    } catch (const Exception&) {
      ++refused;
      continue;
    } catch (const std::exception& e) {
      ADD_FAILURE() << "unexpected exception type: " << e.what() << "\n" << answer;
      continue;
    }
    ++loaded;
    WalkTables(ds);
  }
  // Both roads were taken, or the mutations test nothing.
  EXPECT_GT(loaded, 20);
  EXPECT_GT(refused, 50);
}

TEST(MutatedAnswers, ArbitraryBytesAreRefusedCleanly) {
  std::mt19937 rng(7);
  for (int n = 0; n < 300; ++n) {
    std::string bytes(std::uniform_int_distribution<size_t>(0, 300)(rng), '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    if (n % 3 == 0) bytes = "<a><b><c>" + bytes;
    tDNdataSet ds;
    try {
      ds.LoadFromResponse(bytes);
    } catch (const Exception&) {
    }
  }
}

}  // namespace
}  // namespace cb
