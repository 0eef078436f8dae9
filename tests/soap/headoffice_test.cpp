// The head-office simulator's write and listing operations, driven over
// loopback by the SOAP client as the gateway drives the real head office.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>

#include "cardbridge/soap/HTTPRIO.h"
#include "soap/TestService.h"
#include "tools/headoffice/AsmxMessages.h"
#include "tools/headoffice/SqlText.h"
#include "xmlcheck/ConformingXml.h"

namespace headoffice {
namespace {

using cb::soap::ESoapFault;
using cb::soap::SoapParam;
using cb::soap::SoapResult;
using cb::testing::Bind;
using cb::testing::HeadOfficeInterface;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// The seeded card the write tests act on; together with kEmptyCard it lets each test check that a
// statement naming one card leaves the other unchanged.
constexpr const char* kCard = "8800000000001234";  // flow number F0001234, password 123456
// The second seeded card: it has no balance, so a sale of 0.01 is refused, and its password is the
// one a kCard statement must not touch.
constexpr const char* kEmptyCard = "8800000000005678";
// The seeded member in pos_hyk whose points the WriteVipAcc cases deduct in turn: 12 − 5 = 7, 7 −
// 2.5 = 4.5, 4.5 − 4.5 = 0.
constexpr const char* kMember = "6600000000000001";  // 12 points

// A client that keeps the last answer as it arrived.
class KeepingRio : public cb::soap::THTTPRIO {
 public:
  // The raw bytes of the most recent answer, so tests can check the XML on the wire, which the
  // parsed SoapResult does not show; each later call replaces it.
  std::string answer;

 protected:
  // The copy is taken before the base class handles the stream, so that handling cannot change
  // what is kept.
  void DoAfterExecute(const std::string& method, cb::soap::TMemoryStream& response) override {
    answer = response.Bytes();
    THTTPRIO::DoAfterExecute(method, response);
  }
};

// Each test gets a fresh simulator, with its seeded store, and a fresh client. SetUp starts the
// simulator before Bind, because Bind takes the simulator's WSDL URL, which names the port it
// started on.
class HeadOfficeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim_.Start();
    Bind(rio_, sim_);
  }
  // Every operation is invoked through the head office's interface registration. A SOAP fault
  // reaches the caller as an ESoapFault, which several tests catch.
  SoapResult Call(const std::string& op, const std::vector<SoapParam>& params = {}) {
    return rio_.Invoke(HeadOfficeInterface(), op, params);
  }
  // As the gateway's write calls send it: Branch and PW empty.
  int ExecRemoteSql(const std::string& sql) {
    // The answer is read as an integer: 1 when a row changed, 0 when none did, -1 when WriteVipAcc
    // refuses, and the chosen error code when the statement fails.
    return Call("ExecRemoteSQL", {{"SQL", sql}, {"Branch", std::string()}, {"PW", std::string()}})
        .AsInteger();
  }
  // The mode (1) and the operator ("7") are fixed. The card defaults to kCard, which the card-rule
  // test relies on.
  bool ChangeCardStatus(const std::string& sql, const std::string& card = kCard) {
    return Call("ChangeCardStatus", {{"sRemoteSql", sql},
                                     {"sCardNo", card},
                                     {"iMode", 1},
                                     {"sOperNo", std::string("7")}})
        .AsBoolean();
  }
  // The answer is an array of two integers: a status, then the balance after the call times 100.
  std::vector<int32_t> WriteCardSale(const std::string& card, double amount) {
    return Call("WriteCardSale", {{"sCardNo", card},
                                  {"fSaleAmt", amount},
                                  {"Oper", std::string("7")},
                                  {"Branch", std::string("01")},
                                  {"other", std::string()}})
        .AsIntegerArray();
  }
  // One column of one row of the store, "NULL" for a NULL, "-" without a row.
  std::string Stored(const std::string& column, const std::string& table, const std::string& card) {
    // The card is bound as parameter ?1, so a card with a quote such as 66'01 needs no escaping.
    // The column and table are pasted into the text, so they must be plain names.
    DataTable t = sim_.Store().Query(
        "t", "SELECT " + column + " FROM " + table + " WHERE vd_card_id = ?1", {card});
    if (t.rows.empty()) return "-";
    return t.rows[0][0].value_or("NULL");
  }

  Simulator sim_;
  KeepingRio rio_;
};

// The statement text is built exactly as the gateway sends it, two spaces before "and" included,
// because Statements() is compared with it verbatim. With with_flow_number the card may match
// vd_card_flowno as well. So "F0001234" changes a row only in that form, and answers 0 without it.
std::string PasswordChange(const std::string& card, const std::string& old_password,
                           const std::string& new_password, bool with_flow_number) {
  return "update pos_czk set vd_password = '" + new_password +
         "',vd_remote_flag = '0' where vd_password = '" + old_password + "'  and (vd_card_id = '" +
         card + (with_flow_number ? "' or vd_card_flowno = '" + card + "') " : "') ");
}

TEST_F(HeadOfficeTest, PasswordChangeStatementsChangeTheMatchingCardOnly) {
  struct Case {
    std::string statement;
    int answer;
    std::string password_after;
  };
  const std::vector<Case> cases = {
      {PasswordChange(kCard, "123456", "654321", false), 1, "654321"},
      {PasswordChange(kCard, "123456", "654321", true), 1, "654321"},
      {PasswordChange("F0001234", "123456", "654321", true), 1, "654321"},  // by flow number
      {PasswordChange("F0001234", "123456", "654321", false), 0, "123456"},
      {PasswordChange(kCard, "999999", "654321", false), 0, "123456"},
      {PasswordChange(kCard, "999999", "654321", true), 0, "123456"},
  };
  for (const Case& c : cases) {
    // Every row's password and flag are reset before each case, so the cases do not depend on one
    // another; ClearRequests empties Statements() so that it lists only this case.
    sim_.Store().Exec("UPDATE pos_czk SET vd_password = '123456', vd_remote_flag = 1");
    sim_.ClearRequests();
    EXPECT_EQ(ExecRemoteSql(c.statement), c.answer) << c.statement;
    EXPECT_EQ(Stored("vd_password", "pos_czk", kCard), c.password_after) << c.statement;
    // The flag drops to 0 exactly when the statement changed a row.
    EXPECT_EQ(Stored("vd_remote_flag", "pos_czk", kCard), c.answer == 1 ? "0" : "1");
    EXPECT_EQ(Stored("vd_password", "pos_czk", kEmptyCard), "123456") << c.statement;
    EXPECT_THAT(sim_.Statements(), ElementsAre(c.statement));
  }
  // Only the last case's raw answer is kept, and that case answers 0.
  EXPECT_THAT(rio_.answer, HasSubstr("<ExecRemoteSQLResult>0</ExecRemoteSQLResult>"));
}

TEST_F(HeadOfficeTest, WriteVipAccDeductsThePointsItCan) {
  // The card id is inserted with a doubled quote, so it is stored as 66'01 with 10 points; the
  // cases then name it through doubled quotes in the call's arguments.
  sim_.Store().Exec(
      "INSERT INTO pos_hyk (vd_card_id, vd_vip_cur_acc_amount) VALUES ('66''01', 10)");
  struct Case {
    std::string statement;
    int answer;
    std::string card;
    std::string points_after;
  };
  // The cases run in order on one store: 7.5 is refused while only 7 remain. A lower-case call
  // with spaces and a semicolon is accepted. 1.5E-5 is taken from 66'01's 10, leaving 9.999985. A
  // negative amount is refused, and an unknown card answers -1 with no row.
  const std::vector<Case> cases = {
      {"Exec WriteVipAcc '6600000000000001','01','7',5", 1, kMember, "7"},
      {"Exec WriteVipAcc '6600000000000001','01','7',7.5", -1, kMember, "7"},  // too few
      {"exec writevipacc '6600000000000001', '01', '7', 2.5;", 1, kMember, "4.5"},
      {"Exec WriteVipAcc '6600000000000001','01','7',4.5", 1, kMember, "0"},  // all of them
      {"Exec WriteVipAcc '66''01','0''1','7',1.5E-5", 1, "66'01", "9.999985"},
      {"Exec WriteVipAcc '66''01','01','7',-3", -1, "66'01", "9.999985"},  // would add
      {"Exec WriteVipAcc '6699','01','7',1", -1, "6699", "-"},             // no such card
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExecRemoteSql(c.statement), c.answer) << c.statement;
    EXPECT_EQ(Stored("vd_vip_cur_acc_amount", "pos_hyk", c.card), c.points_after) << c.statement;
  }
}

TEST_F(HeadOfficeTest, StatementsRunAsReceivedDoubledQuotesIncluded) {
  // The doubled quote inside the literal is stored as a single quote, so the simulator runs the
  // text as SQL and does not treat it as raw characters.
  EXPECT_EQ(ExecRemoteSql("update pos_czk set vd_status = 'it''s' where vd_card_id = '" +
                          std::string(kEmptyCard) + "'"),
            1);
  EXPECT_EQ(Stored("vd_status", "pos_czk", kEmptyCard), "it's");
  EXPECT_EQ(
      ExecRemoteSql("insert into pos_czk (vd_card_id, vd_balance) values ('8800000000009999', "
                    "50)"),
      1);
  EXPECT_EQ(ExecRemoteSql("update pos_czk set vd_status = '2' where vd_card_id = 'none'"), 0);

  // The three rows after the insert come back in the DataSet answer with its inline schema; the
  // third row carries the diffgram id Table3.
  Call("GetCardDataSet");
  EXPECT_THAT(rio_.answer, HasSubstr("<xs:element name=\"vd_card_flowno\""));
  EXPECT_THAT(rio_.answer, HasSubstr("<vd_card_id>8800000000009999</vd_card_id>"));
  EXPECT_THAT(rio_.answer, HasSubstr("<vd_card_id>8800000000001234</vd_card_id>"));
  EXPECT_THAT(rio_.answer, HasSubstr("diffgr:id=\"Table3\""));
  EXPECT_THAT(rio_.answer, HasSubstr("<vd_status>it's</vd_status>"));
}

TEST_F(HeadOfficeTest, FailingStatementsAnswerTheChosenCode) {
  const std::vector<std::string> failing = {
      "update pos_czk set where",
      "update no_such_table set a = 1",
      "Exec NoSuchProcedure 'a'",
      "Exec WriteVipAcc '6600000000000001','01','7'",      // an argument short
      "Exec WriteVipAcc '6600000000000001','01',7,1",      // operator not a text
      "Exec WriteVipAcc '6600000000000001','01','7','x'",  // points not a number
      "Exec WriteVipAcc '6600000000000001','01','7',1 2",  // trailing text
      "Exec WriteVipAcc '6600000000000001','01','7,1",     // unclosed literal
  };
  // The first pass answers with the default code, 0; the second sets -99 first, so every failing
  // statement answers the code in force.
  for (int code : {0, -99}) {
    if (code != 0) sim_.SetSqlErrorCode(code);
    for (const std::string& sql : failing) EXPECT_EQ(ExecRemoteSql(sql), code) << sql;
  }
  // None of the failing WriteVipAcc calls deducted anything from the member's 12 points.
  EXPECT_EQ(Stored("vd_vip_cur_acc_amount", "pos_hyk", kMember), "12");
  // Failing statements are still recorded, once per pass.
  EXPECT_EQ(sim_.Statements().size(), 2 * failing.size());
  // A failure inside a transaction does not leave it open for the next one.
  EXPECT_EQ(ExecRemoteSql("begin; update pos_czk set vd_status = '9'; update nothing set a = 1;"),
            -99);
  // The transaction that failed in the call above is not left open: this update answers 1.
  // kEmptyCard keeps its status 1, so the set to '9' inside the failed transaction was not kept.
  EXPECT_EQ(ExecRemoteSql("update pos_czk set vd_status = '3' where vd_card_id = '" +
                          std::string(kCard) + "'"),
            1);
  EXPECT_EQ(Stored("vd_status", "pos_czk", kEmptyCard), "1");
}

TEST_F(HeadOfficeTest, ChangeCardStatusRunsTheStatementAndAnswersWhetherItChangedARow) {
  const std::string freeze =
      "update pos_czk set vd_status = '0' where vd_card_id = '" + std::string(kCard) + "'";
  // The answer is true only when the statement changed a row; a statement matching nothing, a
  // syntax error and an empty text all answer false.
  EXPECT_TRUE(ChangeCardStatus(freeze));
  EXPECT_EQ(Stored("vd_status", "pos_czk", kCard), "0");
  EXPECT_FALSE(ChangeCardStatus("update pos_czk set vd_status = '0' where vd_card_id = 'x'"));
  EXPECT_FALSE(ChangeCardStatus("update pos_czk set"));
  EXPECT_FALSE(ChangeCardStatus(""));
  EXPECT_THAT(rio_.answer, HasSubstr("<ChangeCardStatusResult>false</ChangeCardStatusResult>"));
  // The empty statement is not recorded, while the one with a syntax error is.
  EXPECT_THAT(sim_.Statements(),
              ElementsAre(freeze, "update pos_czk set vd_status = '0' where vd_card_id = 'x'",
                          "update pos_czk set"));
}

TEST_F(HeadOfficeTest, WriteCardSaleTakesTheAmountFromTheBalance) {
  // 1280.5 − 12.5 leaves 1268, answered as 126800.
  EXPECT_THAT(WriteCardSale(kCard, 12.5), ElementsAre(1, 126800));
  EXPECT_THAT(
      rio_.answer,
      HasSubstr("<WriteCardSaleResult><int>1</int><int>126800</int></WriteCardSaleResult>"));
  EXPECT_EQ(Stored("vd_balance", "pos_czk", kCard), "1268");
  // A sale above the balance is refused and leaves the balance as it was; the whole balance (next
  // call) empties it to 0.
  EXPECT_THAT(WriteCardSale(kCard, 1268.01), ElementsAre(-1, 126800));  // too low: unchanged
  EXPECT_THAT(WriteCardSale(kCard, 1268), ElementsAre(1, 0));
  EXPECT_THAT(WriteCardSale(kEmptyCard, 0.01), ElementsAre(-1, 0));
  // An unknown card answers status 0, not -1.
  EXPECT_THAT(WriteCardSale("no such card", 1), ElementsAre(0, 0));
}

TEST_F(HeadOfficeTest, BusinessInfoIsItsTextAsBytes) {
  const std::vector<uint8_t> bytes = Call("GetBusinessInfo").AsBytes();
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), kBusinessInfo);
  // On the wire the bytes are base64 text inside the result element; AsBytes turns it back into
  // the bytes compared above.
  EXPECT_THAT(rio_.answer, HasSubstr("<GetBusinessInfoResult>VmlkYWRBcml2"));
}

TEST_F(HeadOfficeTest, CardRulesReachWritesThatNameTheCard) {
  // From here any write naming either card is answered with a fault.
  sim_.SetCardMisbehaviour(kCard, Misbehaviour::Fault);
  sim_.SetCardMisbehaviour(kMember, Misbehaviour::Fault);
  const std::vector<std::pair<std::string, std::function<void()>>> calls = {
      {"ExecRemoteSQL", [&] { ExecRemoteSql(PasswordChange(kCard, "123456", "1", true)); }},
      {"ExecRemoteSQL",
       [&] { ExecRemoteSql("Exec WriteVipAcc '" + std::string(kMember) + "','01','7',1"); }},
      {"ChangeCardStatus", [&] { ChangeCardStatus("update pos_czk set vd_status = '0'"); }},
      {"WriteCardSale", [&] { WriteCardSale(kCard, 1); }},
  };
  for (const auto& [op, call] : calls) {
    // The inner catch checks the fault's message for each operation and rethrows, so EXPECT_THROW
    // still sees the ESoapFault.
    EXPECT_THROW(
        try { call(); } catch (const ESoapFault& e) {
          EXPECT_EQ(e.Message(),
                    "Server was unable to process request. ---> Simulated failure of " + op);
          throw;
        },
        ESoapFault);
  }
  // The faulted calls ran no statement, and kCard keeps its seeded balance.
  EXPECT_TRUE(sim_.Statements().empty());  // nothing ran
  EXPECT_EQ(Stored("vd_balance", "pos_czk", kCard), "1280.5");
  // Other cards are served.
  EXPECT_EQ(ExecRemoteSql(PasswordChange(kEmptyCard, "000000", "1", false)), 1);
  EXPECT_THAT(WriteCardSale(kEmptyCard, 1), ElementsAre(-1, 0));
}

TEST_F(HeadOfficeTest, TheRuleForEveryCallReachesEveryOperation) {
  // A rule set with SetMisbehaviour applies to every operation, not only to those naming a card.
  // The malformed answers make the client throw, and no statement is run.
  sim_.SetMisbehaviour(Misbehaviour::MalformedXml);
  EXPECT_THROW(Call("GetBusinessInfo"), cb::Exception);
  EXPECT_THROW(Call("GetCardDataSet"), cb::Exception);
  EXPECT_THROW(ExecRemoteSql("update pos_czk set vd_status = '0'"), cb::Exception);
  EXPECT_THROW(WriteCardSale(kCard, 1), cb::Exception);
  EXPECT_TRUE(sim_.Statements().empty());
  // EmptyDataSet keeps the answer well formed but without rows.
  sim_.SetMisbehaviour(Misbehaviour::EmptyDataSet);
  Call("GetCardDataSet");
  EXPECT_THAT(rio_.answer, Not(HasSubstr("<vd_card_id>")));
}

TEST_F(HeadOfficeTest, AnAmountThatIsNoNumberIsAClientFault) {
  try {
    // "12,5" is not a number in the form the simulator reads, so the service answers a client
    // fault before it looks at the card.
    Call("WriteCardSale", {{"sCardNo", std::string(kCard)}, {"fSaleAmt", std::string("12,5")}});
    FAIL() << "no error";
  } catch (const ESoapFault& e) {
    EXPECT_EQ(e.FaultCode(), "soap:Client");
    EXPECT_THAT(e.Message(), HasSubstr("Input string was not in a correct format."));
  }
}

// Every text the simulator serves passes a namespace-aware conforming parser:
// the service description, DataSet answers (odd texts, NULLs, an empty
// DataSet), plain values, arrays, bytes and faults.
TEST(SimulatorTexts, AreConformingXml) {
  // The cells hold markup characters, both quotes, CR LF with non-ASCII text, a NULL and an empty
  // string. Together with a table without rows they must all come out as well-formed XML.
  const DataTable cards{"Table",
                        {{"vd_card_id", "xs:string"}, {"vd_balance", "xs:decimal"}},
                        {{"88 <&> \"'", "12.50"}, {"行1\r\n行2", std::nullopt}, {"", "0"}}};
  const DataTable empty{"Table1", {{"n", "xs:int"}}, {}};
  const std::string texts[] = {
      ServiceDescription("http://127.0.0.1:8080/hq/VidadArivArovare.asmx", true),
      ServiceDescription("http://127.0.0.1:8080/hq/VidadArivArovare.asmx", false),
      DataSetAnswer("GetCardInfo", {cards, empty}),
      DataSetAnswer("GetVipInfo", {empty}),
      ValueAnswer("GetConnection", "true"),
      IntArrayAnswer("WriteCardSale", {1, -7}),
      BytesAnswer("GetBusinessInfo", "\x01\xFF<"),
      FaultAnswer("soap:Client", "Input string was not in a correct format. <&>"),
  };
  for (const std::string& text : texts) EXPECT_TRUE(cb::test::IsConformingXml(text));
}

TEST(ProcedureCallText, ReadsTheCallFormAndNothingElse) {
  // The call form shown: EXECUTE as well as Exec, a dotted name, CR LF as white space, doubled
  // quotes undoubled, an empty literal and a trailing semicolon. A number is kept as written and
  // marked as not text.
  auto call = ParseProcedureCall("  EXECUTE  dbo.WriteVipAcc\r\n'a''b' ,'',  '7',+1.5e-5 ; ");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->name, "dbo.WriteVipAcc");
  ASSERT_EQ(call->arguments.size(), 4u);
  EXPECT_EQ(call->arguments[0].value, "a'b");
  EXPECT_EQ(call->arguments[1].value, "");
  EXPECT_TRUE(call->arguments[2].is_text);
  EXPECT_FALSE(call->arguments[3].is_text);
  EXPECT_EQ(call->arguments[3].value, "+1.5e-5");
  EXPECT_TRUE(ParseProcedureCall("Exec Proc")->arguments.empty());

  // Texts that are not a call form answer empty rather than throwing.
  for (const char* other : {"update t set a = 'Exec x'", "executed", "exec('x')", ""}) {
    EXPECT_FALSE(ParseProcedureCall(other)) << other;
  }
  // A text that starts as a call but breaks off or runs on throws SqlSyntaxError.
  for (const char* bad : {"exec ", "exec p 'a',", "exec p 'a' 'b'", "exec p .", "exec p 'a"}) {
    EXPECT_THROW(ParseProcedureCall(bad), SqlSyntaxError) << bad;
  }
  // An unclosed trailing literal is still listed, up to the end of the text.
  EXPECT_THAT(StringLiterals("a = 'x''y' and b = '' or c = 'z"), ElementsAre("x'y", "", "z"));
}

// A store file that does not exist yet is created with the demo cards; one
// that exists keeps what was done to it.
TEST(CardStoreFile, IsCreatedSeededAndThenKept) {
  // The process id and the counter together keep the folder apart from other test processes and
  // from repeated runs in the same process.
  static std::atomic<int> counter{0};
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() /
      ("headoffice_test_" + std::to_string(getpid()) + "_" + std::to_string(counter++));
  std::filesystem::create_directories(dir);
  // The folder is removed even when an ASSERT leaves the test early.
  struct Cleanup {
    std::filesystem::path dir;
    ~Cleanup() { std::filesystem::remove_all(dir); }
  } cleanup{dir};
  const std::string path = (dir / "cards.db").string();
  {
    // The inner scope closes the store before the same file is opened again below.
    CardStore store(path);
    EXPECT_EQ(store.Query("t", "SELECT vd_card_id FROM pos_czk ORDER BY 1", {}).rows.size(), 2u);
    // Exec answers the number of rows changed: the one seeded member.
    EXPECT_EQ(store.Exec("DELETE FROM pos_hyk"), 1);
  }
  ASSERT_TRUE(std::filesystem::exists(path));
  CardStore again(path);
  EXPECT_TRUE(again.Query("t", "SELECT * FROM pos_hyk", {}).rows.empty());
  EXPECT_EQ(again.Query("t", "SELECT * FROM pos_czk", {}).rows.size(), 2u);
}

}  // namespace
}  // namespace headoffice
