// Our codec against .NET's own System.Data (under Mono): answers that System.Data
// writes are read by our reader with their values; diffgrams that our writer
// builds, spliced into a request as send mode does, are read back by System.Data
// with the row states and original values they stand for.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cardbridge/codec/DataDocBuilder.h"
#include "cardbridge/common/DateTime.h"
#include "cardbridge/soap/SoapMessage.h"
#include "codec/SampleAnswers.h"
#include "fakes/TempDir.h"
#include "xmlcheck/ConformingXml.h"

namespace cb {
namespace {

constexpr const char* kServiceNs = "http://headoffice.local/WebServices/";
constexpr const char* kCardSetNs = "http://headoffice.local/CardSet.xsd";

class DotNetInterop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string(CB_MONO).empty()) GTEST_SKIP() << "mono is not installed";
  }

  // Runs one of our .NET programs; the head office's clock is in China's zone,
  // as the branch's is.
  void RunDotNet(const std::string& program, const std::vector<std::string>& args) {
    std::string command = std::string("TZ=Asia/Shanghai ") + CB_MONO + " '" + CB_INTEROP_BIN + "/" +
                          program + ".exe'";
    for (const std::string& a : args) command += " '" + a + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

  // The GetCardInfo answer that System.Data writes (two tables, a target
  // namespace, msprop properties; see dotnet/WriteAnswer.cs).
  std::string DotNetAnswer() {
    const std::string path = dir_.File("answer.xml");
    RunDotNet("WriteAnswer", {path});
    return fakes::ReadFileBytes(path);
  }

  // The DataSet written as send mode writes it, spliced into a request whose
  // default namespace is the service's, as System.Data reads it there: one
  // line per row, "table state column=current|original ..." (dotnet/ReadDiffGram.cs).
  std::vector<std::string> ReadBackByDotNet(tDNdataSet& ds) {
    const std::string diffgram = ds.BuildDiffGram("ds");
    std::string request = soap::BuildRequestEnvelope(
        kServiceNs, "UpdateCards", {{"sBranch", std::string("01")}, {"ds", std::string()}});
    request.replace(request.find("<ds/>"), 5, diffgram.substr(0, diffgram.size() - 2));
    EXPECT_TRUE(test::IsConformingXml(request));
    const std::string in = dir_.File("request.xml");
    const std::string out = dir_.File("report.txt");
    fakes::WriteFileBytes(in, request);
    RunDotNet("ReadDiffGram", {in, "ds", out});
    std::vector<std::string> lines;
    const std::string report = fakes::ReadFileBytes(out);
    for (size_t at = 0; at < report.size();) {
      const size_t end = report.find('\n', at);
      lines.push_back(report.substr(at, end - at));
      at = end == std::string::npos ? report.size() : end + 1;
    }
    return lines;
  }

  fakes::TempDir dir_;
};

std::string Field(tDNdataSetTable& t, const char* id, const char* column) {
  EXPECT_TRUE(t.FindKey({Variant(id)})) << id;
  const Variant v = t.FieldByName(column).Value();
  return v.IsEmptyOrNull() ? "NULL" : v.ToString();
}

std::string DateOf(tDNdataSetTable& t, const char* id, const char* column) {
  EXPECT_TRUE(t.FindKey({Variant(id)})) << id;
  const Variant v = t.FieldByName(column).Value();
  if (v.IsEmptyOrNull()) return "NULL";
  const DateParts p = DecodeDateTime(v.ToDate());
  return std::to_string(p.year) + "-" + std::to_string(p.month) + "-" + std::to_string(p.day) +
         " " + std::to_string(p.hour) + ":" + std::to_string(p.minute);
}

// Values as System.Data writes them: decimals with their scale, dates with a
// zone offset, "Z" or none, NULLs by omission, empty and blank-padded texts,
// Chinese, a tiny and a huge decimal, rows of two tables.
TEST_F(DotNetInterop, AnswersThatSystemDataWritesAreReadWithTheirValues) {
  tDNdataSet ds;
  ds.LoadFromResponse(DotNetAnswer());
  EXPECT_EQ(ds.TargetNamespace, kCardSetNs);
  EXPECT_EQ(ds.DataSetName, "CardSet");
  ASSERT_EQ(ds.GetTableCount(), 2);
  tDNdataSetTable& cards = *ds.GetTable(Variant("Card"));
  tDNdataSetTable& branches = *ds.GetTable(Variant("Branch"));
  EXPECT_EQ(cards.RecordCount(), 4);
  EXPECT_EQ(branches.RecordCount(), 2);

  const struct {
    tDNdataSetTable& table;
    const char* id;
    const char* column;
    const char* value;
  } cases[] = {
      {cards, "Card1", "vd_card_id", "8800000000001234    "},
      {cards, "Card1", "vd_member_name", "陈大文"},
      {cards, "Card1", "vd_balance", "1280.5"},
      {cards, "Card1", "vd_points", "1520"},
      {cards, "Card1", "DiffGramStatus", "0"},
      {cards, "Card2", "vd_member_name", "NULL"},  // "": the table keeps no empty text
      {cards, "Card2", "vd_balance", "0"},
      {cards, "Card2", "vd_points", "NULL"},
      {cards, "Card3", "vd_member_name", "NULL"},
      {cards, "Card3", "vd_balance", "1E-5"},
      {cards, "Card3", "vd_points", "-3"},
      {cards, "Card4", "vd_member_name", "李四 "},
      {cards, "Card4", "vd_balance", "1E15"},
      {branches, "Branch1", "branch_no", "01"},
      {branches, "Branch1", "rate", "12.5"},
      {branches, "Branch2", "branch_no", "深圳"},
      {branches, "Branch2", "rate", "-0.125"},
      {branches, "Branch2", "opened", "NULL"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Field(c.table, c.id, c.column), c.value) << c.id << " " << c.column;

  // Dates keep their day whatever the zone they were written with; the time
  // of day is dropped.
  const struct {
    tDNdataSetTable& table;
    const char* id;
    const char* column;
    const char* value;
  } dates[] = {
      {cards, "Card1", "vd_valid_local", "2027-6-30 0:0"},  // +08:00
      {cards, "Card1", "vd_valid_utc", "2027-6-30 0:0"},    // Z
      {cards, "Card1", "vd_valid_plain", "2027-6-30 0:0"},  // no zone
      {cards, "Card2", "vd_valid_local", "NULL"},
      {cards, "Card2", "vd_valid_plain", "2000-1-1 0:0"},
      {cards, "Card3", "vd_valid_utc", "2024-2-29 0:0"},
      {branches, "Branch1", "opened", "2025-12-31 0:0"},
  };
  for (const auto& d : dates)
    EXPECT_EQ(DateOf(d.table, d.id, d.column), d.value) << d.id << " " << d.column;
}

// Edits, nulls, an insertion and a deletion in a DataSet that System.Data sent
// (target namespace, msprop in its schema): System.Data reads our diffgram
// with exactly those row states and the received values as originals.
TEST_F(DotNetInterop, DiffGramsWeWriteAreReadBackWithTheirRowStatesAndOriginals) {
  tDNdataSet ds;
  ds.LoadFromResponse(DotNetAnswer());
  tDNdataSetTable& cards = *ds.GetTable(Variant("Card"));
  ASSERT_TRUE(cards.FindKey({Variant("Card1")}));
  cards.Edit();
  cards.SetFieldValue("vd_balance", 99.99);
  cards.SetFieldValue("vd_member_name", Variant::Null());
  cards.Post();
  ASSERT_TRUE(cards.FindKey({Variant("Card2")}));
  cards.Edit();
  cards.SetFieldValue("vd_member_name", "王\r\n五 & <六>");
  cards.SetFieldValue("vd_points", int32_t{7});
  cards.Post();
  ASSERT_TRUE(cards.FindKey({Variant("Card3")}));
  cards.Delete();
  cards.Insert();
  cards.SetFieldValue("vd_card_id", "8800000000007777");
  cards.SetFieldValue("vd_balance", 0.5);
  cards.SetFieldValue("vd_valid_plain", Variant::FromDate(EncodeDate(2030, 1, 31)));
  cards.Post();  // Card5
  tDNdataSetTable& branches = *ds.GetTable(Variant("Branch"));
  ASSERT_TRUE(branches.FindKey({Variant("Branch1")}));
  branches.Delete();

  // Blanks print as \s, CR and LF as \r and \n; "-" is a version the row lacks.
  EXPECT_EQ(
      ReadBackByDotNet(ds),
      (std::vector<std::string>{
          std::string("namespace ") + kCardSetNs,
          "Card Modified vd_card_id=8800000000001234\\s\\s\\s\\s|8800000000001234\\s\\s\\s\\s "
          "vd_member_name=NULL|陈大文 vd_balance=99.99|1280.50 vd_points=1520|1520 "
          "vd_valid_local=2027-06-30|2027-06-30 vd_valid_utc=2027-06-30|2027-06-30 "
          "vd_valid_plain=2027-06-30|2027-06-30",
          "Card Modified vd_card_id=8800000000005678|8800000000005678 "
          "vd_member_name=王\\r\\n五\\s&\\s<六>| vd_balance=0|0.00 vd_points=7|NULL "
          "vd_valid_local=NULL|NULL vd_valid_utc=NULL|NULL vd_valid_plain=2000-01-01|2000-01-01",
          "Card Deleted vd_card_id=-|8800000000009999 vd_member_name=-|NULL "
          "vd_balance=-|0.00001 vd_points=-|-3 vd_valid_local=-|NULL vd_valid_utc=-|2024-02-29 "
          "vd_valid_plain=-|NULL",
          "Card Unchanged vd_card_id=8800000000000001|8800000000000001 "
          "vd_member_name=李四\\s|李四\\s vd_balance=1000000000000000|1000000000000000 "
          "vd_points=0|0 vd_valid_local=NULL|NULL vd_valid_utc=NULL|NULL "
          "vd_valid_plain=NULL|NULL",
          "Card Added vd_card_id=8800000000007777|- vd_member_name=NULL|- vd_balance=0.5|- "
          "vd_points=NULL|- vd_valid_local=NULL|- vd_valid_utc=NULL|- "
          "vd_valid_plain=2030-01-31|-",
          "Branch Deleted branch_no=-|01 rate=-|12.500 opened=-|2025-12-31",
          "Branch Unchanged branch_no=深圳|深圳 rate=-0.125|-0.125 opened=NULL|NULL",
      }));
}

// A DataSet without a target namespace, as the simulator and many services
// send it: its received rows must leave the request's default namespace too.
TEST_F(DotNetInterop, DiffGramsOfADataSetWithoutNamespaceKeepTheirOriginals) {
  tDNdataSet ds;
  ds.LoadFromResponse(
      test::Answer(test::Schema(test::Table("Table", test::Column("vd_card_id", "xs:string") +
                                                         test::Column("vd_points", "xs:int"))) +
                   test::DiffGram("<Table diffgr:id=\"Table1\" msdata:rowOrder=\"0\"><vd_card_id>"
                                  "A</vd_card_id><vd_points>1</vd_points></Table>"
                                  "<Table diffgr:id=\"Table2\" msdata:rowOrder=\"1\"><vd_card_id>"
                                  "B</vd_card_id><vd_points>2</vd_points></Table>")));
  tDNdataSetTable& t = *ds.GetTable(Variant(int32_t{0}));
  ASSERT_TRUE(t.FindKey({Variant("Table1")}));
  t.Edit();
  t.SetFieldValue("vd_points", Variant::Null());
  t.Post();
  ASSERT_TRUE(t.FindKey({Variant("Table2")}));
  t.Delete();
  EXPECT_EQ(
      ReadBackByDotNet(ds),
      (std::vector<std::string>{"namespace ", "Table Modified vd_card_id=A|A vd_points=NULL|1",
                                "Table Deleted vd_card_id=-|B vd_points=-|2"}));
}

// Money goes out as xs:decimal at every magnitude: System.Data takes tiny and
// huge values with the digits we wrote.
TEST_F(DotNetInterop, TinyAndHugeMoneyValuesAreAccepted) {
  tDNdataSet ds;
  ds.LoadFromResponse(DotNetAnswer());
  const struct {
    const char* table;
    const char* id;
    const char* column;
    double value;
  } edits[] = {
      {"Card", "Card1", "vd_balance", 0.00001}, {"Card", "Card2", "vd_balance", -0.000015},
      {"Card", "Card3", "vd_balance", 1e15},    {"Card", "Card4", "vd_balance", 123456789012.345},
      {"Branch", "Branch1", "rate", 1.5e20},    {"Branch", "Branch2", "rate", 1e-10},
  };
  for (const auto& e : edits) {
    tDNdataSetTable& t = *ds.GetTable(Variant(e.table));
    ASSERT_TRUE(t.FindKey({Variant(e.id)}));
    t.Edit();
    t.SetFieldValue(e.column, e.value);
    t.Post();
  }
  std::vector<std::string> current;
  for (const std::string& line : ReadBackByDotNet(ds)) {
    for (const char* column : {" vd_balance=", " rate="}) {
      const size_t at = line.find(column);
      if (at == std::string::npos) continue;
      const size_t from = at + std::string(column).size();
      current.push_back(line.substr(from, line.find('|', from) - from));
    }
  }
  EXPECT_EQ(current, (std::vector<std::string>{"0.00001", "-0.000015", "1000000000000000",
                                               "123456789012.345", "150000000000000000000",
                                               "0.0000000001"}));
}

}  // namespace
}  // namespace cb
