/*
 * Checks how a DiffGram table numbers and marks its rows. While Loading is set, Post keeps
 * whatever identity and status the caller wrote. After EndLoad, each posted insert gets the table
 * name plus the next RowCounter value and the inserted status, and editing a received row turns
 * unchanged into modified. The helpers build a three-field table with a required card_no and add
 * rows the way a reader does, raising RowCounter themselves because a loading Post leaves it
 * alone.
 */
#include "cardbridge/codec/DataDocTables.h"

#include <gtest/gtest.h>

#include <string>

#include "cardbridge/common/Error.h"

namespace cb {
namespace {

// Identity and status fields come first so the table matches a received DiffGram table; card_no is
// required, so a Post without it throws, which AFailedPostLeavesAGapInTheNumbering relies on.
std::unique_ptr<tDNdataSetTable> NewTable(const std::string& name) {
  auto t = MakeDataSet<tDNdataSetTable>();
  t->SetName(name);
  t->AddFieldDef("DiffGramID", FieldKind::String, 30);
  t->AddFieldDef("DiffGramStatus", FieldKind::UInt16);
  t->AddFieldDef("card_no", FieldKind::String, 30, /*required=*/true);
  t->CreateDataSet();
  return t;
}

// Adds a row the way the reader does while loading.
void LoadRow(tDNdataSetTable& t, const std::string& id, const std::string& card) {
  // The counter is raised by hand because Post does not count while loading; after three calls
  // RowCounter is 3, so the first insert after EndLoad becomes Table4.
  ++t.RowCounter;
  t.Insert();
  t.SetFieldValue("DiffGramID", id);
  t.SetFieldValue("DiffGramStatus", int32_t{0});
  t.SetFieldValue("card_no", card);
  t.Post();
}

std::string Id(tDNdataSetTable& t) {
  return t.FieldByName("DiffGramID").AsString();
}
int32_t Status(tDNdataSetTable& t) {
  return t.FieldByName("DiffGramStatus").Value().ToInt();
}

TEST(DiffGramTable, StartsLoadingOrderedOnTheRowIdentity) {
  auto t = MakeDataSet<tDNdataSetTable>();
  EXPECT_EQ(t->IndexFieldNames(), "DiffGramID");
  EXPECT_EQ(t->RowCounter, 0);
  // A fresh table is in loading mode until EndLoad, which is why every test that posts its own
  // rows calls EndLoad first.
  EXPECT_TRUE(t->Loading);
  EXPECT_EQ(t->FieldDefCount(), 0);
}

TEST(DiffGramTable, WhileLoadingPostKeepsTheCallersIdentityAndStatus) {
  auto t = NewTable("Table");
  t->Insert();
  t->SetFieldValue("DiffGramID", "Table7");
  t->SetFieldValue("DiffGramStatus", int32_t{3});
  t->SetFieldValue("card_no", "C");
  t->Post();
  EXPECT_EQ(Id(*t), "Table7");
  EXPECT_EQ(Status(*t), 3);
  // A loading Post neither renumbers the row nor advances the counter.
  EXPECT_EQ(t->RowCounter, 0);
}

TEST(DiffGramTable, AfterLoadingNumbersInsertedRowsOnFromTheReceivedOnes) {
  auto t = NewTable("Table");
  LoadRow(*t, "Table1", "A");
  LoadRow(*t, "Table2", "B");
  LoadRow(*t, "Table3", "C");
  t->EndLoad();

  t->Append();
  t->SetFieldValue("DiffGramID", "mine");  // replaced by the table
  t->SetFieldValue("DiffGramStatus", int32_t{0});
  t->SetFieldValue("card_no", "D");
  t->Post();
  EXPECT_EQ(Id(*t), "Table4");
  EXPECT_EQ(Status(*t), kDiffGramInserted);
  EXPECT_EQ(t->RowCounter, 4);

  for (t->First(); !t->Eof(); t->Next()) {
    if (t->FieldByName("card_no").AsString() != "D") {
      EXPECT_EQ(Status(*t), kDiffGramUnchanged);
    }
  }

  // Editing a received row marks it modified; an inserted row stays inserted.
  ASSERT_TRUE(t->FindKey({Variant("Table2")}));
  t->Edit();
  t->SetFieldValue("card_no", "B2");
  t->Post();
  EXPECT_EQ(Status(*t), kDiffGramModified);
  ASSERT_TRUE(t->FindKey({Variant("Table4")}));
  t->Edit();
  t->SetFieldValue("card_no", "D2");
  t->Post();
  EXPECT_EQ(Status(*t), kDiffGramInserted);
  EXPECT_EQ(Id(*t), "Table4");
}

TEST(DiffGramTable, TheCurrentRecordIsThePostedOneWhereverItSorts) {
  auto t = NewTable("T");
  t->EndLoad();
  for (int i = 1; i <= 12; ++i) {
    t->Insert();
    t->SetFieldValue("card_no", "c" + std::to_string(i));
    t->Post();
    // The index sorts DiffGramID as text, so a new row can land between older ones, yet the cursor
    // stays on the row just posted.
    EXPECT_EQ(t->FieldByName("card_no").AsString(), "c" + std::to_string(i));
    EXPECT_EQ(Id(*t), "T" + std::to_string(i));
  }
  t->First();
  t->Next();
  EXPECT_EQ(Id(*t), "T10");  // ordered as text: T1, T10, T11, T12, T2, ...
}

TEST(DiffGramTable, AnUnnamedTableNumbersRowsAlone) {
  auto t = NewTable("");
  t->EndLoad();
  for (const char* expected : {"1", "2"}) {
    t->Insert();
    t->SetFieldValue("card_no", "c");
    t->Post();
    // With an empty name the identity is the bare counter value.
    EXPECT_EQ(Id(*t), expected);
  }
}

TEST(DiffGramTable, AFailedPostLeavesAGapInTheNumbering) {
  auto t = NewTable("Table");
  t->EndLoad();
  t->Insert();
  try {
    t->Post();
    FAIL() << "posted without card_no";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Field 'card_no' must have a value");
  }
  EXPECT_EQ(t->State(), DataSetState::Insert);
  // The counter was raised before the required-field check threw, so the retry is numbered 2 and
  // Table1 is never used.
  EXPECT_EQ(t->RowCounter, 1);
  t->SetFieldValue("card_no", "A");
  t->Post();
  EXPECT_EQ(Id(*t), "Table2");
}

}  // namespace
}  // namespace cb
