/*
 * Tests a card table dataset: column lookup, checks on definitions and names, read-only and
 * required columns, conversion of assigned values by column kind, cutting text to its GBK byte
 * size, index order, moving the cursor and deleting. Each test builds a fresh table with CardTable
 * and moves it through Insert, Edit, Post, Cancel and Delete, checking state, current record and
 * the text of each error through MessageOf. Table-level messages start with the table name and ":
 * " while the table has a name; the field-level messages shown here have no such prefix. AddCard
 * appends and posts one record, and CardsInOrder walks every record, leaving the cursor at Eof.
 */
#include "cardbridge/codec/ClientDataSet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cardbridge/common/Error.h"
#include "common/ErrorText.h"
#include "platform/CodePage.h"

namespace cb {
namespace {

using test::MessageOf;

// A card table: key text, a required text, a read-only integer, and one column
// of every other kind.
std::unique_ptr<TClientDataSet> CardTable(const std::string& name = "Cards") {
  // Column indexes follow the order of AddFieldDef: card_no 0, holder 1, points 2, status 3,
  // balance 4, valid 5, active 6, as the tests below check by number.
  auto t = MakeDataSet<TClientDataSet>();
  t->SetName(name);
  t->AddFieldDef("card_no", FieldKind::String, 30);
  t->AddFieldDef("holder", FieldKind::String, 30, /*required=*/true);
  // AddFieldDef gives the index of the new column, which is used here to mark points read-only.
  const int points = t->AddFieldDef("points", FieldKind::Int32);
  t->SetFieldReadOnly(points, true);
  t->AddFieldDef("status", FieldKind::UInt16);
  t->AddFieldDef("balance", FieldKind::Money);
  t->AddFieldDef("valid", FieldKind::DateTime);
  t->AddFieldDef("active", FieldKind::Boolean);
  // Records are ordered by card_no as text, so "Table10" sorts before "Table2".
  t->SetIndexFieldNames("card_no");
  // Once the dataset is created, no further column can be defined until it is closed.
  t->CreateDataSet();
  return t;
}

// holder defaults to "x" because that column is required and Post would refuse the record without
// it.
void AddCard(TClientDataSet& t, const std::string& card, const std::string& holder = "x") {
  t.Append();
  t.SetFieldValue("card_no", card);
  t.SetFieldValue("holder", holder);
  t.Post();
}

// The cursor is left at Eof afterwards, so a caller that needs a current record must move again.
std::vector<std::string> CardsInOrder(TClientDataSet& t) {
  std::vector<std::string> out;
  for (t.First(); !t.Eof(); t.Next()) out.push_back(t.FieldByName("card_no").AsString());
  return out;
}

TEST(ClientDataSet, FindsColumnsIgnoringCaseAndNamesTheTableWhenOneIsMissing) {
  auto t = CardTable();
  EXPECT_EQ(t->IndexOfFieldDef("CARD_NO"), 0);
  EXPECT_EQ(t->IndexOfFieldDef("Balance"), 4);
  EXPECT_EQ(t->IndexOfFieldDef("nope"), -1);
  EXPECT_EQ(t->FieldByName("HOLDER").Index(), 1);
  EXPECT_FALSE(t->FindField("nope").has_value());
  EXPECT_EQ(MessageOf([&] { t->FieldByName("nope"); }), "Cards: Field 'nope' not found");
  // With the empty name the "Cards: " prefix disappears from the same message.
  t->SetName("");
  EXPECT_EQ(MessageOf([&] { t->FieldByName("nope"); }), "Field 'nope' not found");
}

TEST(ClientDataSet, RefusesBadDefinitionsAndNames) {
  auto t = MakeDataSet<TClientDataSet>();
  t->SetName("T");
  t->AddFieldDef("a", FieldKind::String, 10);
  // Column names clash without regard to case: "A" collides with "a".
  EXPECT_EQ(MessageOf([&] { t->AddFieldDef("A", FieldKind::Int32); }),
            "A component named A already exists");
  EXPECT_EQ(MessageOf([&] { t->AddFieldDef("", FieldKind::Int32); }), "T: Field name missing");
  // A name starting with a digit or holding a space is refused; "_ok9" below is accepted.
  EXPECT_EQ(MessageOf([&] { t->SetName("1st"); }), "''1st'' is not a valid component name");
  EXPECT_EQ(MessageOf([&] { t->SetName("a b"); }), "''a b'' is not a valid component name");
  t->SetName("_ok9");
  t->CreateDataSet();
  EXPECT_EQ(MessageOf([&] { t->AddFieldDef("b", FieldKind::Int32); }),
            "_ok9: Cannot perform this operation on an open dataset");
  t->Close();
  EXPECT_EQ(MessageOf([&] { t->Insert(); }),
            "_ok9: Cannot perform this operation on a closed dataset");
}

TEST(ClientDataSet, ReadOnlyAndRequiredColumns) {
  auto t = CardTable();
  t->Insert();
  EXPECT_EQ(MessageOf([&] { t->SetFieldValue("points", int32_t{5}); }),
            "Field 'points' cannot be modified");
  t->SetFieldValue("card_no", "C1");
  // The read-only points column is empty but not checked; holder is required.
  EXPECT_EQ(MessageOf([&] { t->Post(); }), "Field 'holder' must have a value");
  // A refused Post leaves the insert pending, so the missing value can still be assigned.
  EXPECT_EQ(t->State(), DataSetState::Insert);
  t->SetFieldValue("holder", "Chan");
  t->Post();
  EXPECT_EQ(t->State(), DataSetState::Browse);
  EXPECT_EQ(t->RecordCount(), 1);

  t->Edit();
  EXPECT_EQ(MessageOf([&] { t->SetFieldValue("points", int32_t{5}); }),
            "Field 'points' cannot be modified");
  t->SetFieldValue("holder", Variant::Null());  // a null empties the column
  EXPECT_TRUE(t->FieldByName("holder").IsNull());
  EXPECT_EQ(MessageOf([&] { t->Post(); }), "Field 'holder' must have a value");
  // Cancel restores the record as it was before Edit, so holder reads "Chan" again.
  t->Cancel();
  EXPECT_EQ(t->FieldByName("holder").AsString(), "Chan");
  // After Cancel the table is in Browse state, where assignment is refused.
  EXPECT_EQ(MessageOf([&] { t->SetFieldValue("holder", "x"); }),
            "Cards: Dataset not in edit or insert mode");
}

TEST(ClientDataSet, ConvertsAssignedValuesByColumnKind) {
  auto t = CardTable();
  t->Insert();
  // Text is converted by the column's kind: "7" becomes the integer 7, "12.50" the number 12.5,
  // "true" the Boolean true.
  t->SetFieldValue("status", "7");
  t->SetFieldValue("balance", "12.50");
  t->SetFieldValue("valid", "2024-03-05");
  t->SetFieldValue("active", "true");
  // An integer assigned to a text column is stored as its text, "42".
  t->SetFieldValue("card_no", int32_t{42});
  EXPECT_EQ(t->FieldValue(3), Variant(int32_t{7}));
  EXPECT_EQ(t->FieldValue(4), Variant(12.5));
  EXPECT_EQ(t->FieldValue(5), Variant::FromDate(EncodeDate(2024, 3, 5)));
  EXPECT_EQ(t->FieldValue(6), Variant(true));
  EXPECT_EQ(t->FieldValue(0), Variant("42"));
  EXPECT_TRUE(t->FieldValue(2).IsNull());
  // A UInt16 column takes 0 to 65535; 70000 is refused and the message names that range.
  EXPECT_EQ(MessageOf([&] { t->SetFieldValue("status", int32_t{70000}); }),
            "70000 is not a valid value for field 'status'. The allowed range is 0 to 65535");
  EXPECT_EQ(MessageOf([&] { t->SetFieldValue("status", "abc"); }),
            "Could not convert variant of type (String) into type (Integer)");
  // Only a dot is accepted as the decimal separator.
  EXPECT_EQ(MessageOf([&] { t->SetFieldValue("balance", "12,50"); }),
            "Could not convert variant of type (String) into type (Double)");
  EXPECT_EQ(t->FieldValue(4), Variant(12.5));  // a refused value changes nothing
  t->SetFieldValue("card_no", "");
  EXPECT_TRUE(t->FieldValue(0).IsNull());  // empty text is stored as empty
  // There are seven columns, 0 to 6, so index 7 throws.
  EXPECT_THROW(t->FieldValue(7), EListError);
}

TEST(ClientDataSet, CutsTextToItsSizeInGbkBytesAtAWholeCharacter) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {std::string(40, 'x'), std::string(30, 'x')},
      {std::string(30, 'x'), std::string(30, 'x')},
      // 15 Chinese characters are 45 UTF-8 bytes but 30 GBK bytes: they fit.
      {"一二三四五六七八九十一二三四五", "一二三四五六七八九十一二三四五"},
      // "a" + 15 characters is 31 GBK bytes: cutting at byte 30 would split the
      // last character, so it goes whole.
      {"a一二三四五六七八九十一二三四五", "a一二三四五六七八九十一二三四"},
      // A character GBK lacks is written as one "?".
      {std::string(29, 'x') + "😀yz", std::string(29, 'x') + "😀"},
  };
  auto t = CardTable();
  t->Insert();
  // The same pending record is reassigned for each case, so each value replaces the one before.
  for (const auto& c : cases) {
    t->SetFieldValue("card_no", c.in);
    const std::string stored = t->FieldByName("card_no").AsString();
    EXPECT_EQ(stored, c.out) << c.in;
    // The size 30 counts GBK bytes: in the last case the character GBK lacks counts as one byte,
    // so 29 + 1 fills it and "yz" is cut off.
    EXPECT_LE(platform::Utf8ToGbk(stored).size(), 30u);
  }
}

TEST(ClientDataSet, KeepsIndexOrderAndTheCurrentRecord) {
  auto t = CardTable();
  // An empty table has RecNo 0 and is at Eof right after First.
  EXPECT_EQ(t->RecNo(), 0);
  t->First();
  EXPECT_TRUE(t->Eof());
  for (const char* card : {"Table2", "Table10", "Table1", "Table3"}) {
    AddCard(*t, card);
    // After a post the current record is the posted one, wherever it sorts.
    EXPECT_EQ(t->FieldByName("card_no").AsString(), card);
  }
  // RecNo is the 1-based place in index order, so Table3 after Table1, Table10 and Table2 is 4.
  EXPECT_EQ(t->RecNo(), 4);  // Table3 sorts last
  EXPECT_EQ(CardsInOrder(*t), (std::vector<std::string>{"Table1", "Table10", "Table2", "Table3"}));
  EXPECT_EQ(t->RecordCount(), 4);

  ASSERT_TRUE(t->FindKey({Variant("Table10")}));
  // Table10 is second in the order, after Table1.
  EXPECT_EQ(t->RecNo(), 2);
  EXPECT_FALSE(t->FindKey({Variant("Table4")}));
  EXPECT_EQ(t->FieldByName("card_no").AsString(), "Table10");  // a failed search moves nothing

  // Changing the key of a record moves it in the order.
  t->Edit();
  t->SetFieldValue("card_no", "Table9");
  t->Post();
  // Table9 now sorts after Table3, so the edited record is fourth and current.
  EXPECT_EQ(t->RecNo(), 4);
  EXPECT_EQ(CardsInOrder(*t), (std::vector<std::string>{"Table1", "Table2", "Table3", "Table9"}));

  ASSERT_TRUE(t->Locate("HOLDER", "x"));
  // Every holder is "x", so Locate stops at the first record in order, Table1; the column name
  // matches regardless of case.
  EXPECT_EQ(t->RecNo(), 1);
  t->Last();
  EXPECT_TRUE(t->Eof());
  // From Eof after Last, Prior lands on Table3, the record before Table9.
  t->Prior();
  EXPECT_EQ(t->FieldByName("card_no").AsString(), "Table3");
}

TEST(ClientDataSet, MovingPostsAPendingChangeAndDropsAnUntouchedInsert) {
  auto t = CardTable();
  AddCard(*t, "A");
  t->Insert();
  t->First();  // nothing assigned: the insert is dropped
  EXPECT_EQ(t->RecordCount(), 1);
  t->Edit();
  t->SetFieldValue("holder", "Lee");
  t->Next();  // posts the edit
  EXPECT_EQ(t->State(), DataSetState::Browse);
  t->First();
  EXPECT_EQ(t->FieldByName("holder").AsString(), "Lee");
}

TEST(ClientDataSet, DeletesTheCurrentRecordAndMovesToTheNextOne) {
  auto t = CardTable();
  EXPECT_EQ(MessageOf([&] { t->Delete(); }),
            "Cards: Cannot perform this operation on an empty dataset");
  for (const char* card : {"B", "D", "A", "C"}) AddCard(*t, card);
  ASSERT_TRUE(t->FindKey({Variant("B")}));
  // Deleting B makes the record after it in order, C, current.
  t->Delete();
  EXPECT_EQ(t->FieldByName("card_no").AsString(), "C");
  EXPECT_EQ(CardsInOrder(*t), (std::vector<std::string>{"A", "C", "D"}));
  EXPECT_TRUE(t->FindKey({Variant("D")}));  // the index still finds the later records
  t->Edit();
  t->SetFieldValue("holder", "dropped with its record");
  t->Delete();  // the last record: the new last one becomes current
  EXPECT_EQ(t->State(), DataSetState::Browse);
  // Deleting during an edit drops the pending change along with the record.
  EXPECT_EQ(t->FieldByName("card_no").AsString(), "C");
  t->Insert();
  t->SetFieldValue("card_no", "Z");
  t->Delete();  // a pending insert is only cancelled
  EXPECT_EQ(CardsInOrder(*t), (std::vector<std::string>{"A", "C"}));
  AddCard(*t, "B");
  EXPECT_EQ(CardsInOrder(*t), (std::vector<std::string>{"A", "B", "C"}));
  t->First();
  while (!t->IsEmpty()) t->Delete();
  EXPECT_TRUE(t->Eof());
  // With no records RecNo is 0 again and every field reads as null.
  EXPECT_EQ(t->RecNo(), 0);
  EXPECT_TRUE(t->FieldByName("card_no").IsNull());
}

}  // namespace
}  // namespace cb
