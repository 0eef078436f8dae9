// The remote SQL writes, the line test and the status change against the
// simulator: the statements that reach the head office, its answers passed
// on, and the log lines of every path.
#include <gmock/gmock.h>

#include <functional>

#include "cardbridge/common/FormatSettings.h"
#include "gateway/VuvUzaFixture.h"

namespace cb::gateway {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::Outcome;
using ::testing::Pair;
using testing::VuvUzaTest;

class WriteTest : public VuvUzaTest {
 protected:
  // vMsg starts as "as passed" so a test can see whether the call overwrote it. The bill number is
  // always S001.
  Outcome Sale(const std::u16string& sql, const std::u16string& branch = u"01") {
    Outcome o{Variant(), u"as passed", Variant()};
    object_->WriteCardSale(sql, branch, u"S001", o.ADtId, o.vMsg, o.vRest);
    return o;
  }
  // Old password 123456 and new 654321 are the defaults.
  Outcome Password(const std::u16string& card, const std::u16string& use_card_id,
                   const std::u16string& old_password = u"123456",
                   const std::u16string& new_password = u"654321") {
    Outcome o{Variant(), u"as passed", Variant()};
    object_->ChangePassWord(card, old_password, new_password, use_card_id, o.ADtId, o.vMsg,
                            o.vRest);
    return o;
  }
  // Every deduction goes through branch "01" and "7".
  Outcome Points(const std::u16string& card, double points) {
    Outcome o{Variant(), u"as passed", Variant()};
    object_->WriteVipAcc(card, u"01", u"7", points, o.ADtId, o.vMsg, o.vRest);
    return o;
  }
  std::string PasswordOf(const std::string& card) {
    const auto t =
        sim_.Store().Query("t", "SELECT vd_password FROM pos_czk WHERE vd_card_id = ?1", {card});
    return t.rows.empty() || !t.rows[0][0] ? "<none>" : *t.rows[0][0];
  }
  std::string LastStatement() const {
    const auto s = sim_.Statements();
    return s.empty() ? "<none>" : s.back();
  }
};

// --- WriteCardSale ---

struct SaleCase {
  const char* name;
  const char16_t* sql;
  // sql_error_code is what the simulator is told to answer. code is the vRest expected back, and
  // answer_line is the second log line expected.
  int sql_error_code;
  int32_t code;
  const char* answer_line;
};

class SaleAnswer : public WriteTest, public ::testing::WithParamInterface<SaleCase> {};

// The first draw after the reset is slot 0. The log holds the statement with its bill number, then
// the status line.
TEST_P(SaleAnswer, HeadOfficeCodeIsPassedOnAndLoggedWithItsText) {
  sim_.SetSqlErrorCode(GetParam().sql_error_code);
  const Outcome o = Sale(GetParam().sql);
  EXPECT_EQ(o.ADtId, Variant(int32_t{0}));
  EXPECT_EQ(o.vRest, Variant(GetParam().code));
  EXPECT_EQ(o.vMsg, u"as passed");
  EXPECT_EQ(LastStatement(), Utf16ToUtf8(GetParam().sql));
  EXPECT_THAT(CallLog(),
              ElementsAre(Pair("WriteCardSale",
                               "------SQL" + Utf16ToUtf8(GetParam().sql) + " 单号S001------"),
                          Pair("WriteCardSale", GetParam().answer_line)));
}

// With error code 0 the answer follows the statement's effect: 1 when a card row changed and 0
// when none did. -1 and 8 are passed on unchanged, without a text of their own.
INSTANTIATE_TEST_SUITE_P(
    Codes, SaleAnswer,
    ::testing::Values(
        SaleCase{"Success",
                 u"update pos_czk set vd_balance = vd_balance - 10 where vd_card_id = "
                 u"'8800000000001234'",
                 0, 1, " 写卡状态：1 写卡成功！"},
        SaleCase{"NothingChanged", u"update pos_czk set vd_balance = 0 where vd_card_id = 'none'",
                 0, 0, " 写卡状态：0 写卡失败！"},
        SaleCase{"MinusOneHasNoSaleText", u"update no_such_table set x = 1", -1, -1,
                 " 写卡状态：-1"},
        SaleCase{"UnknownCodeHasNoText", u"update no_such_table set x = 1", 8, 8, " 写卡状态：8"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WriteTest, SaleIgnoresTheBranchAndSendsEmptyBranchAndPassword) {
  const std::u16string sql = u"update pos_czk set vd_status = '1' where vd_card_id = 'none'";
  Sale(sql, u"01");
  const auto first = CallLog();
  const std::string body = sim_.Requests().back().body;
  ClearLog();
  // Restarting the card ring makes the second call draw slot 0 as the first did, so the branch is
  // the only difference between the two calls.
  CardSlot = -1;
  Sale(sql, u"99");
  EXPECT_EQ(CallLog(), first);
  EXPECT_EQ(sim_.Requests().back().body, body);
  EXPECT_EQ(Sent("ExecRemoteSQL", "Branch"), "");
  EXPECT_EQ(Sent("ExecRemoteSQL", "PW"), "");
}

TEST_F(WriteTest, WriteOnASlotLeavesTheRecordOfItsLastRead) {
  Outcome read{Variant(), u"", Variant()};
  // 11 is the read's success answer. The read fills the record of slot 0.
  object_->GetCardInfo(u"8800000000001234", read.ADtId, read.vMsg, read.vRest);
  ASSERT_EQ(read.vRest, Variant(int32_t{11}));
  // The sale then draws slot 0 too, the same slot as the read.
  CardSlot = -1;
  EXPECT_EQ(Sale(u"update pos_czk set vd_status = '2' where vd_card_id = 'none'").ADtId,
            Variant(int32_t{0}));
  TADODataSet& dt = *object_->FindDataSet("dtGetCardInfo0");
  ASSERT_EQ(dt.RecordCount(), 1);
  dt.First();
  EXPECT_EQ(dt.FieldByName("vd_card_id").AsString(), "8800000000001234");
}

// --- ChangePassWord ---

TEST_F(WriteTest, PasswordStatementMatchesByCardIdOnlyForUseCardId1) {
  // Only an exact "1" limits the match to vd_card_id. "0", empty and " 1" with its leading space
  // all match the flow number as well.
  const struct {
    const char16_t* use_card_id;
    const char* match;
  } cases[] = {
      {u"1", "(vd_card_id = '8800000000001234') "},
      {u"0", "(vd_card_id = '8800000000001234' or vd_card_flowno = '8800000000001234') "},
      {u"", "(vd_card_id = '8800000000001234' or vd_card_flowno = '8800000000001234') "},
      {u" 1", "(vd_card_id = '8800000000001234' or vd_card_flowno = '8800000000001234') "},
  };
  for (const auto& c : cases) {
    sim_.ClearRequests();
    // Old and new password are both 123456, so the stored password stays the same between cases.
    Password(u"8800000000001234", c.use_card_id, u"123456", u"123456");
    EXPECT_EQ(LastStatement(),
              std::string("update pos_czk set vd_password = '123456',vd_remote_flag = '0' "
                          "where vd_password = '123456'  and ") +
                  c.match);
  }
}

TEST_F(WriteTest, PasswordChangeAnswerHasNoTextAndPasswordsAreNeverLogged) {
  // F0001234 is the flow number of card 8800000000001234, whose password becomes 654321.
  const Outcome o = Password(u"F0001234", u"0");  // found by its flow number
  EXPECT_EQ(o.vRest, Variant(int32_t{1}));
  EXPECT_EQ(o.vMsg, u"as passed");
  EXPECT_EQ(PasswordOf("8800000000001234"), "654321");
  // Only the card number and the status reach the log.
  EXPECT_THAT(CallLog(), ElementsAre(Pair("ChangePassWord", "------卡号F0001234"),
                                     Pair("ChangePassWord", " 修改密码状态：1")));
  for (const auto& line : Log()) {
    EXPECT_THAT(line.second, ::testing::Not(HasSubstr("123456")));
    EXPECT_THAT(line.second, ::testing::Not(HasSubstr("654321")));
  }
  // By card id only, the flow number no longer matches.
  EXPECT_EQ(Password(u"F0001234", u"1", u"654321", u"1").vRest, Variant(int32_t{0}));
}

TEST_F(WriteTest, QuoteInACardNumberStaysInsideItsLiteral) {
  // Every quote in the card number is doubled, so the whole text stays one literal that no card
  // matches.
  const Outcome o = Password(u"x' or '1'='1", u"1", u"123456", u"hacked");
  EXPECT_EQ(LastStatement(),
            "update pos_czk set vd_password = 'hacked',vd_remote_flag = '0' where vd_password = "
            "'123456'  and (vd_card_id = 'x'' or ''1''=''1') ");
  EXPECT_EQ(o.vRest, Variant(int32_t{0}));  // no card has that number
  EXPECT_EQ(PasswordOf("8800000000001234"), "123456");
  // The log keeps the card number exactly as passed.
  EXPECT_THAT(CallLog().front(), Pair("ChangePassWord", "------卡号x' or '1'='1"));

  // With 100 points in the pool, a change after the call would show that the statement touched a
  // row.
  sim_.Store().Exec("UPDATE pos_hyk SET vd_vip_cur_acc_amount = 100");
  Points(u"6600000000000001' --", 1);
  // Doubling the quote keeps the trailing " --" inside the card-number literal.
  EXPECT_EQ(LastStatement(), "Exec WriteVipAcc '6600000000000001'' --','01','7',1");
  EXPECT_EQ(sim_.Store()
                .Query("t", "SELECT vd_vip_cur_acc_amount FROM pos_hyk", {})
                .rows.at(0)
                .at(0)
                .value_or("<null>"),
            "100");
}

TEST_F(WriteTest, PasswordStatementGoesThroughTheSystemCodePage) {
  // The emoji cannot be shown in the system code page and reaches the statement as one '?'. 新
  // passes through unchanged.
  Password(u"8800000000001234", u"1", u"123456", u"新😀");
  EXPECT_EQ(LastStatement(),
            "update pos_czk set vd_password = '新?',vd_remote_flag = '0' where vd_password = "
            "'123456'  and (vd_card_id = '8800000000001234') ");
}

// --- WriteVipAcc ---

TEST_F(WriteTest, PointsAreWrittenWithFifteenDigitsInStatementAndLog) {
  // 100 points cover all three deductions, which total 32.50001.
  sim_.Store().Exec("UPDATE pos_hyk SET vd_vip_cur_acc_amount = 100");
  const struct {
    double points;
    const char* text;
  } cases[] = {{12.5, "12.5"}, {20, "20"}, {0.00001, "1E-5"}};
  for (const auto& c : cases) {
    ClearLog();
    const Outcome o = Points(u"6600000000000001", c.points);
    EXPECT_EQ(o.vRest, Variant(int32_t{1}));
    EXPECT_EQ(LastStatement(),
              std::string("Exec WriteVipAcc '6600000000000001','01','7',") + c.text);
    EXPECT_THAT(CallLog(),
                ElementsAre(Pair("WriteVipAcc", std::string("------卡号6600000000000001 机构01 "
                                                            "冲减积分") +
                                                    c.text + "------"),
                            Pair("WriteVipAcc", " 写卡状态：1 写卡成功！")));
  }
}

TEST_F(WriteTest, FailedDeductionIsMinus1WithItsText) {
  // 20 exceeds the 12 points held, so the deduction fails with -1 and a text pointing to the head
  // office log.
  const Outcome o = Points(u"6600000000000001", 20);  // holds 12 points
  EXPECT_EQ(o.ADtId, Variant(int32_t{0}));
  // The deduction drew VIP slot 0 and left the card ring at its reset value.
  EXPECT_EQ(VipSlot.load(), 0);
  EXPECT_EQ(CardSlot.load(), -1);
  EXPECT_EQ(o.vRest, Variant(int32_t{-1}));
  EXPECT_THAT(CallLog().back(),
              Pair("WriteVipAcc", " 写卡状态：-1 积分冲减失败，原因请查询总部操作员日志！"));
}

TEST_F(WriteTest, StatementKeepsThePointWhateverTheNumberSettings) {
  const FormatSettings saved = GetFormatSettings();
  FormatSettings comma = saved;
  comma.decimal_separator = ',';
  // Only the log line follows the comma setting. Settings are restored before the checks so the
  // comma does not reach later tests.
  SetFormatSettings(comma);
  Points(u"6600000000000001", 2.5);
  SetFormatSettings(saved);
  EXPECT_EQ(LastStatement(), "Exec WriteVipAcc '6600000000000001','01','7',2.5");
  EXPECT_EQ(CallLog().front().second, "------卡号6600000000000001 机构01 冲减积分2,5------");
}

// --- Failures shared by the three writes ---

TEST_F(WriteTest, FailedExchangeIsMinus11WithTheMessage) {
  sim_.SetMisbehaviour(headoffice::Misbehaviour::Fault);
  CurrentIP.Set("127.0.0.1");  // confirmed: the binding makes no test of its own
  const Outcome o = Password(u"8800000000001234", u"1");
  // A failed exchange gives -11 and puts the exchange's message in vMsg. Unlike a success line,
  // the failure line has no leading space.
  EXPECT_EQ(o.vRest, Variant(int32_t{-11}));
  const std::string message = Utf16ToUtf8(o.vMsg);
  EXPECT_THAT(message, HasSubstr("Simulated failure of ExecRemoteSQL"));
  EXPECT_THAT(CallLog(), ElementsAre(Pair("ChangePassWord", "------卡号8800000000001234"),
                                     Pair("ChangePassWord", "修改密码状态：-11 信息：" + message)));
}

// A terminal's text that XML cannot carry fails the call with -11 and a message
// naming the parameter; nothing reaches the head office. A CR reaches it as CR.
TEST_F(WriteTest, TextThatXmlCannotCarryFailsTheCallAndCrSurvives) {
  CurrentIP.Set("127.0.0.1");
  const std::string refused = "Parameter SQL of ExecRemoteSQL holds the control character ";
  const struct {
    const char* what;
    std::function<Outcome()> call;
    std::string message;
  } cases[] = {
      {"sale statement", [&] { return Sale(u"update pos_czk set vd_status = '\x01'"); },
       refused + "U+0001, which XML cannot carry"},
      {"new password", [&] { return Password(u"8800000000001234", u"1", u"123456", u"65\x1B"); },
       refused + "U+001B, which XML cannot carry"},
      {"card number", [&] { return Points(std::u16string(u"66\0", 3), 1); },
       refused + "U+0000, which XML cannot carry"},
      {"card read",
       [&] {
         // A card read fails in the same way, with its own parameter and method named.
         Outcome o{Variant(), u"as passed", Variant()};
         object_->GetCardInfo(u"8800\x02", o.ADtId, o.vMsg, o.vRest);
         return o;
       },
       "Parameter sCardNo of GetCardInfo holds the control character U+0002, which XML cannot "
       "carry"},
  };
  for (const auto& c : cases) {
    const Outcome o = c.call();
    EXPECT_EQ(o.vRest, Variant(int32_t{-11})) << c.what;
    EXPECT_EQ(Utf16ToUtf8(o.vMsg), c.message) << c.what;
  }
  // No request reached either operation.
  EXPECT_EQ(Calls("ExecRemoteSQL"), 0);
  EXPECT_EQ(Calls("GetCardInfo"), 0);

  // CR and LF are not control characters that are refused, and they arrive unchanged.
  const std::u16string sql = u"update pos_czk set vd_status = '1'\r\nwhere vd_card_id = 'none'\r";
  Sale(sql);
  EXPECT_EQ(LastStatement(), Utf16ToUtf8(sql));
}

TEST_F(WriteTest, FailedBindingIsMinus13WithOnlyTheFailureLine) {
  // An empty site name makes the binding fail. WSDLInit logs its reason, then the call logs its
  // status line.
  WebName.Set("");
  const struct {
    std::function<Outcome()> call;
    const char* caption;
    const char* line;
  } cases[] = {
      {[&] { return Sale(u"update pos_czk set vd_status = '2'"); }, "WriteCardSale",
       "写卡状态：-13"},
      {[&] { return Password(u"8800000000001234", u"1"); }, "ChangePassWord", "修改密码状态：-13"},
      {[&] { return Points(u"6600000000000001", 1); }, "WriteVipAcc", "写卡状态：-13"},
  };
  for (const auto& c : cases) {
    ClearLog();
    // Restarting the card ring keeps each case on slot 0, so ADtId is 0 every time.
    CardSlot = -1;
    const Outcome o = c.call();
    EXPECT_EQ(o.ADtId, Variant(int32_t{0}));
    EXPECT_EQ(o.vRest, Variant(int32_t{-13}));
    EXPECT_EQ(o.vMsg, u"as passed");
    EXPECT_THAT(Log(), ElementsAre(Pair("WSDLInit", "站名不能为空！"), Pair(c.caption, c.line)));
  }
  // No request reached the head office.
  EXPECT_TRUE(sim_.Requests().empty());
}

// --- TestVuvUzaCn ---

TEST_F(WriteTest, LineTestAnswers11Or12) {
  // When the simulator answers true, the line test gives 11 on slot 0.
  Outcome o;
  object_->TestVuvUzaCn(o.ADtId, o.vMsg, o.vRest);
  EXPECT_EQ(o.ADtId, Variant(int32_t{0}));
  EXPECT_EQ(o.vRest, Variant(int32_t{11}));
  EXPECT_THAT(CallLog(), ElementsAre(Pair("TestVuvUzaCn", "Test WebService Connection......")));

  sim_.SetConnectionAnswer(false);
  ClearLog();
  o = {Variant(), u"as passed", Variant()};
  object_->TestVuvUzaCn(o.ADtId, o.vMsg, o.vRest);
  // Slot 1 is the second draw. A false answer gives -12 and leaves vMsg untouched.
  EXPECT_EQ(o.ADtId, Variant(int32_t{1}));
  EXPECT_EQ(o.vRest, Variant(int32_t{-12}));
  EXPECT_EQ(o.vMsg, u"as passed");
  EXPECT_THAT(CallLog(), ElementsAre(Pair("TestVuvUzaCn", "Test WebService Connection......")));
}

TEST_F(WriteTest, LineTestWithTheHeadOfficeGone) {
  // With the simulator stopped and no address confirmed yet, the binding fails first with -13.
  // Only its status line is checked.
  sim_.Stop();
  // No address confirmed yet: the binding's own test fails first.
  Outcome o{Variant(), u"as passed", Variant()};
  object_->TestVuvUzaCn(o.ADtId, o.vMsg, o.vRest);
  EXPECT_EQ(o.vRest, Variant(int32_t{-13}));
  EXPECT_EQ(o.vMsg, u"as passed");
  EXPECT_THAT(Log().back(), Pair("TestVuvUzaCn", "测试状态：-13"));

  // A confirmed address: the line test itself fails.
  CurrentIP.Set("127.0.0.1");
  ClearLog();
  // Once an address is confirmed, the binding skips its own test, so the line test runs and fails
  // with -12 and the exchange's message.
  object_->TestVuvUzaCn(o.ADtId, o.vMsg, o.vRest);
  EXPECT_EQ(o.vRest, Variant(int32_t{-12}));
  const std::string message = Utf16ToUtf8(o.vMsg);
  EXPECT_NE(message, "as passed");
  EXPECT_THAT(CallLog(), ElementsAre(Pair("TestVuvUzaCn", "Test WebService Connection......"),
                                     Pair("TestVuvUzaCn", " 测试状态：-12 信息：" + message)));
}

// --- ChangeCardStatus ---

class StatusTest : public WriteTest {
 protected:
  Outcome Status(Variant slot, const std::u16string& sql) {
    // ADtId carries the slot to use in. vRest starts at 5 so the test can see it replaced.
    Outcome o{std::move(slot), u"as passed", Variant(int32_t{5})};
    object_->ChangeCardStatus(sql, u"8800000000001234", 2, u"0007", o.ADtId, o.vMsg, o.vRest);
    return o;
  }
  const std::u16string kChange =
      u"update pos_czk set vd_status = '2' where vd_card_id = '8800000000001234'";
};

// On success the answer is true, ADtId is unchanged, and the card ring is not advanced. Only
// HTTPRIO3 got a WSDL location, showing the call used the named slot's proxy. Nothing is logged.
TEST_F(StatusTest, AnswerIsABooleanOnTheNamedSlot) {
  const Outcome o = Status(Variant(int32_t{3}), kChange);
  EXPECT_EQ(o.vRest, Variant(true));
  EXPECT_EQ(o.ADtId, Variant(int32_t{3}));
  EXPECT_EQ(o.vMsg, u"as passed");
  EXPECT_EQ(CardSlot.load(), -1);  // takes no slot of its own
  EXPECT_EQ(LastStatement(), Utf16ToUtf8(kChange));
  EXPECT_EQ(Sent("ChangeCardStatus", "sCardNo"), "8800000000001234");
  EXPECT_EQ(Sent("ChangeCardStatus", "iMode"), "2");
  EXPECT_EQ(Sent("ChangeCardStatus", "sOperNo"), "0007");
  EXPECT_FALSE(object_->FindProxy("HTTPRIO3")->WSDLLocation().empty());
  EXPECT_TRUE(CallLog().empty());

  // A statement that changes no row answers false.
  EXPECT_EQ(Status(Variant(int32_t{3}), u"update pos_czk set vd_status = '2' where 0").vRest,
            Variant(false));
}

// An empty slot number uses HTTPRIO0, and ADtId stays empty.
TEST_F(StatusTest, EmptySlotNumberIsSlot0) {
  const Outcome o = Status(Variant(), kChange);
  EXPECT_EQ(o.vRest, Variant(true));
  EXPECT_TRUE(o.ADtId.IsEmpty());
  EXPECT_FALSE(object_->FindProxy("HTTPRIO0")->WSDLLocation().empty());
  EXPECT_TRUE(object_->FindProxy("HTTPRIO1")->WSDLLocation().empty());
}

// A failed exchange gives false, with no message and no log line.
TEST_F(StatusTest, FailedCallIsFalseSilently) {
  sim_.SetMisbehaviour(headoffice::Misbehaviour::Fault);
  CurrentIP.Set("127.0.0.1");
  const Outcome o = Status(Variant(int32_t{4}), kChange);
  EXPECT_EQ(o.vRest, Variant(false));
  EXPECT_EQ(o.vMsg, u"as passed");
  EXPECT_TRUE(CallLog().empty());
}

TEST_F(StatusTest, SlotWithoutProxyOrFailedBindingIsMinus13) {
  // The card ring ends at 29, so slot 35 has no proxy. Both log lines carry the WSDLInit caption.
  Outcome o = Status(Variant(int32_t{35}), kChange);
  EXPECT_EQ(o.vRest, Variant(int32_t{-13}));
  EXPECT_EQ(o.ADtId, Variant(int32_t{35}));
  EXPECT_EQ(o.vMsg, u"as passed");
  const auto lines = Log();
  ASSERT_EQ(lines.size(), 2u);  // the binding's reason, then the status line
  EXPECT_EQ(lines[0].first, "WSDLInit");
  EXPECT_THAT(lines[1], Pair("WSDLInit", "返回状态：-13"));
  EXPECT_TRUE(sim_.Requests().empty());

  // A named slot that does exist still fails with -13 when the binding cannot be made.
  WebName.Set("");
  o = Status(Variant(int32_t{2}), kChange);
  EXPECT_EQ(o.vRest, Variant(int32_t{-13}));
}

TEST_F(StatusTest, SlotNumberThatIsNoIntegerFailsTheCall) {
  // "abc" cannot become an integer slot number.
  Outcome o{Variant("abc"), u"as passed", Variant(int32_t{5})};
  try {
    object_->ChangeCardStatus(kChange, u"8800000000001234", 2, u"0007", o.ADtId, o.vMsg, o.vRest);
    ADD_FAILURE() << "the call did not fail";
  } catch (const ComError& e) {
    EXPECT_EQ(e.HResult(), E_UNEXPECTED_HR);
    EXPECT_EQ(e.Message(), "Could not convert variant of type (String) into type (Integer)");
  }
  // vRest was already set to false before the conversion failed, and no request was sent.
  EXPECT_EQ(o.vRest, Variant(false));
  EXPECT_TRUE(sim_.Requests().empty());
}

}  // namespace
}  // namespace cb::gateway
