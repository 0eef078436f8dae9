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
#include "xmlcheck/ConformingXml.h"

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

// Whether libxml2's errors are only ones that are no well-formedness faults: an
// encoding it does not know, a namespace name that is no URI.
bool OnlyLeniencies(const std::string& errors) {
  size_t begin = 0;
  while (begin < errors.size()) {
    const size_t end = errors.find('\n', begin);
    const std::string_view line(errors.data() + begin,
                                (end == std::string::npos ? errors.size() : end) - begin);
    if (line.find("Unsupported encoding") == std::string_view::npos &&
        line.find("is not a valid URI") == std::string_view::npos)
      return false;
    begin = end == std::string::npos ? errors.size() : end + 1;
  }
  return true;
}

// What a conforming parser refuses, the reader refuses as malformed (a reason
// and the line): an answer with pieces of markup that the lenient parser lets
// through put in at random places.
TEST(MutatedAnswers, WhatAConformingParserRefusesIsRefusedAsMalformed) {
  static const char* const kPieces[] = {
      "<",
      ">",
      "\"",
      "'",
      "&lt;",
      "&#0;",
      "<!--",
      "-->",
      "<![CDATA[",
      "]]>",
      "]",
      ":",
      "xmlns:",
      " xmlns=\"urn:a\"",
      " xmlns:p=\"urn:schemas-microsoft-com:xml-diffgram-v1\" p:id=\"1\"",
      " xmlns:xml=\"urn:x\"",
      " xmlns:x=\"http://www.w3.org/XML/1998/namespace\"",
      " xmlns:xmlns=\"u\"",
      " a:=\"1\"",
      " :a=\"1\"",
      "<?a:b c?>",
      "<?xml ",
      "<?XML v?>",
      "?>",
      " version=\"1.0\"",
      " encoding=\"utf-8\"",
      " standalone=\"yes\"",
      " a=\"<\"",
      "\x01"};
  const std::string seed = test::CardAnswer(2);
  std::mt19937 rng(20261213);
  const auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  int malformed = 0;
  for (int n = 0; n < 3000; ++n) {
    std::string answer = seed;
    for (size_t e = 1 + pick(2); e > 0; --e)
      answer.insert(pick(answer.size() + 1), kPieces[pick(std::size(kPieces))]);
    const std::string errors = test::ConformingXmlErrors(answer);
    if (errors.empty() || OnlyLeniencies(errors)) continue;
    ++malformed;
    std::string message = "(loaded)";
    try {
      tDNdataSet ds;
      ds.LoadFromResponse(answer);
    } catch (const Exception& e) {
      message = e.what();
    }
    EXPECT_NE(message.find("\r\nLine: "), std::string::npos)
        << message << "\nlibxml2: " << errors << answer;
  }
  EXPECT_GT(malformed, 1000);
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
