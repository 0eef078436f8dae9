// The read calls against the simulator: each result code with its record,
// message and log lines, and the terminal's fetch through IAppServer.
#include <gmock/gmock.h>

#ifdef _WIN32
#include <windows.h>
// windows.h first
#include <psapi.h>
#else
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <thread>

#include "cardbridge/gateway/VidadArivArovare.h"
#include "gateway/VuvUzaFixture.h"

namespace cb::gateway {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::Outcome;
using ::testing::Pair;
using testing::VuvUzaTest;

const std::u16string kCard = u"8800000000001234";  // seeded in the simulator's pos_czk
const std::u16string kVip = u"6600000000000001";   // seeded in pos_hyk

class ReadTest : public VuvUzaTest {
 protected:
  // Outcome starts as ADtId 77 and the given message, so a test can see which out-parameters a
  // call overwrote, as when vMsg stays "as passed" after a successful read. Any op other than the
  // first two names is taken as GetNewCardInfo, with the password fixed at 123456.
  Outcome Read(const std::u16string& card, const char* op = "GetCardInfo",
               std::u16string msg = u"as passed") {
    Outcome o{Variant(int32_t{77}), std::move(msg), Variant()};
    if (std::string(op) == "GetCardInfo")
      object_->GetCardInfo(card, o.ADtId, o.vMsg, o.vRest);
    else if (std::string(op) == "GetVipInfo")
      object_->GetVipInfo(card, o.ADtId, o.vMsg, o.vRest);
    else
      object_->GetNewCardInfo(card, u"123456", o.ADtId, o.vMsg, o.vRest);
    return o;
  }
  // The slot's record as field name and text ("<null>" for an empty field).
  std::map<std::string, std::string> Record(const std::string& data_set) {
    TADODataSet* dt = object_->FindDataSet(data_set);
    EXPECT_NE(dt, nullptr);
    std::map<std::string, std::string> values;
    // Anything but one open data set with exactly one record gives an empty map, so a failed read
    // shows as missing keys rather than a crash; the EXPECT_NE above reports a data set that does
    // not exist.
    if (!dt || !dt->Active() || dt->RecordCount() != 1) return values;
    dt->First();
    for (int f = 0; f < dt->FieldCount(); ++f) {
      const Variant v = dt->FieldValue(f);
      // std::map keeps its keys sorted by name, which is why the ElementsAre checks below list the
      // fields alphabetically, not in column order.
      values[dt->FieldDefAt(f).name] = v.IsNull() ? "<null>" : v.ToString();
    }
    return values;
  }
};

TEST_F(ReadTest, FoundCardIsTheRecordOfTheSlotWithCode11) {
  const Outcome o = Read(kCard);
  EXPECT_EQ(o.ADtId, Variant(int32_t{0}));
  EXPECT_EQ(o.vRest, Variant(int32_t{11}));
  EXPECT_EQ(o.vMsg, u"as passed");
  // A column of the layout file that the answer does not carry is still a field of the record,
  // left null.
  EXPECT_THAT(Record("dtGetCardInfo0"),
              ElementsAre(Pair("vd_balance", "1280.5"), Pair("vd_card_flowno", "F0001234"),
                          Pair("vd_card_id", "8800000000001234"),
                          Pair("vd_expire_date", "2027-06-30"), Pair("vd_password", "123456"),
                          Pair("vd_remark", "<null>"),  // a column the head office never sends
                          Pair("vd_remote_flag", "0"), Pair("vd_status", "1")));
  // The binding's line comes before the call's two lines, so the first read binds before it calls.
  EXPECT_THAT(Log(), ElementsAre(Pair("WSDLInit", "域名： IP：127.0.0.1 站名：VuvUza"),
                                 Pair("GetCardInfo", "卡号：8800000000001234"),
                                 Pair("GetCardInfo", "返回状态：11 信息：as passed")));
}

// The simulator serves under a namespace other than the registered one: each
// call of the object carries the head office's namespace and soapAction.
TEST_F(ReadTest, CallsCarryTheNamespaceOfTheHeadOfficesDescription) {
  // The namespaces must differ, or the checks below could not tell which one the requests carried.
  ASSERT_NE(testing::kHeadOfficeNamespace, ServiceNamespace);
  EXPECT_EQ(Read(kCard).vRest, Variant(int32_t{11}));
  EXPECT_EQ(Read(kVip, "GetVipInfo").vRest, Variant(int32_t{11}));
  int posts = 0;
  for (const headoffice::ReceivedRequest& r : sim_.Requests()) {
    if (r.method != "POST") continue;
    ++posts;
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(r.body.c_str()));
    // document_element is the envelope, its first child the body and the body's first child the
    // call element, whose name is the method.
    const pugi::xml_node call = doc.document_element().first_child().first_child();
    EXPECT_EQ(std::string(call.attribute("xmlns").value()), testing::kHeadOfficeNamespace);
    // soapAction is the namespace followed by the call element's name, inside double quotes.
    EXPECT_EQ(r.Header("SOAPAction"), "\"" + testing::kHeadOfficeNamespace + call.name() + "\"");
  }
  // Requests of any method other than POST are skipped by the loop and are not counted.
  EXPECT_EQ(posts, 3);  // the line test, then the two reads
}

TEST_F(ReadTest, SecondReadOnASlotReplacesTheFirstsRecord) {
  Read(kCard);
  // The next read takes the slot after CardSlot, as CardProviderDescribesTheFileColumns shows with
  // 6 giving 7; without this reset the second read would land in slot 1, not in slot 0.
  CardSlot = -1;
  const Outcome o = Read(u"8800000000005678", "GetCardInfo", u"");
  EXPECT_EQ(o.ADtId, Variant(int32_t{0}));
  EXPECT_EQ(Record("dtGetCardInfo0")["vd_card_id"], "8800000000005678");
  // An empty message passed in is logged as empty after the status.
  EXPECT_THAT(CallLog().back(), Pair("GetCardInfo", "返回状态：11 信息："));
}

TEST_F(ReadTest, ReceivedNamesMatchFieldsWithoutRegardToCase) {
  std::string layout = testing::ShippedLayout("pos_czk.adtg");
  // 17 is the length of "name='vd_balance'"; the replacement has the same length, so only the case
  // of the name changes.
  layout.replace(layout.find("name='vd_balance'"), 17, "name='VD_Balance'");
  env_.files.Put(testing::kFolder + "pos_czk.adtg", layout);
  EXPECT_EQ(Read(kCard).vRest, Variant(int32_t{11}));
  // The record's field takes the file's spelling, VD_Balance, while the answer's vd_balance still
  // fills it.
  EXPECT_EQ(Record("dtGetCardInfo0")["VD_Balance"], "1280.5");
}

// Reopening follows the layout file as it is at each read, also when it
// changes between reads and back again.
TEST_F(ReadTest, EachReadTakesTheLayoutFileAsItIsThen) {
  const std::string shipped = testing::ShippedLayout("pos_czk.adtg");
  std::string renamed = shipped;  // the same size, one column renamed
  // Because the length does not change, a change of the file must be noticed by more than its size
  // alone.
  renamed.replace(renamed.find("name='vd_balance'"), 17, "name='vd_BALANCE'");
  const std::vector<std::string> layouts = {shipped, renamed, shipped, renamed};
  for (size_t i = 0; i < layouts.size(); ++i) {
    env_.files.Put(testing::kFolder + "pos_czk.adtg", layouts[i]);
    CardSlot = -1;
    // The reset puts every read on slot 0, so each read reopens dtGetCardInfo0 with the file as it
    // is at that moment.
    ASSERT_EQ(Read(kCard).vRest, Variant(int32_t{11})) << i;
    const std::map<std::string, std::string> record = Record("dtGetCardInfo0");
    const char* column = i % 2 == 0 ? "vd_balance" : "vd_BALANCE";
    EXPECT_EQ(record.count(column), 1u) << i;
    // Eight fields every time: the renamed column replaces the old one and adds nothing.
    EXPECT_EQ(record.size(), 8u) << i;
  }
  // A file that can no longer be read fails the read, whatever was read before.
  env_.files.Put(testing::kFolder + "pos_czk.adtg", "<xml>");
  CardSlot = -1;
  // "<xml>" is no layout; the read fails with -11 even though the same slot was opened
  // successfully just before.
  EXPECT_EQ(Read(kCard).vRest, Variant(int32_t{-11}));
}

// A layout file unchanged since it was last read is not read again; a changed
// one is, at the next reopening, and a missing one fails the read.
TEST_F(ReadTest, UnchangedLayoutFileIsNotReadAgain) {
  const std::string file = testing::kFolder + "pos_czk.adtg";
  const std::string shipped = testing::ShippedLayout("pos_czk.adtg");
  env_.files.Put(file, shipped);
  CardSlot = -1;
  ASSERT_EQ(Read(kCard).vRest, Variant(int32_t{11}));
  // WholeReads counts the fake file system's full file reads; the count after the first read is
  // the baseline for the three reads that follow.
  const int reads = env_.files.WholeReads();
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Read(kCard).vRest, Variant(int32_t{11})) << i;
  EXPECT_EQ(env_.files.WholeReads(), reads);

  std::string renamed = shipped;
  renamed.replace(renamed.find("name='vd_balance'"), 17, "name='vd_BALANCE'");
  env_.files.Put(file, renamed);
  CardSlot = -1;
  ASSERT_EQ(Read(kCard).vRest, Variant(int32_t{11}));
  // Exactly one more whole read: the changed file is read once, at the next reopening.
  EXPECT_EQ(env_.files.WholeReads(), reads + 1);
  EXPECT_EQ(Record("dtGetCardInfo0").count("vd_BALANCE"), 1u);
}

// Objects on threads of their own reading at once (the service description and
// the two layout files are read for all of them): each gets its own cards.
// Run it in the ThreadSanitizer build too.
TEST_F(ReadTest, ObjectsOnManyThreadsReadTheirOwnCards) {
  // Eight threads make six reads each; reads 2 and 5 of each thread are member reads, and the rest
  // alternate between the two cards by t + i, so neighbouring threads ask for different cards at
  // the same step.
  constexpr int kThreads = 8, kReads = 6;
  const std::vector<std::u16string> cards = {kCard, u"8800000000005678"};
  std::vector<std::string> failures(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread owns its object, and its data set is looked up by the slot number that the
      // call returned.
      TVuvUza object;
      for (int i = 0; i < kReads; ++i) {
        Outcome o;
        const bool vip = i % 3 == 2;
        const std::u16string card = vip ? kVip : cards[static_cast<size_t>(t + i) % 2];
        if (vip)
          object.GetVipInfo(card, o.ADtId, o.vMsg, o.vRest);
        else
          object.GetCardInfo(card, o.ADtId, o.vMsg, o.vRest);
        TADODataSet* dt = object.FindDataSet((vip ? "dtGetVipInfo" : "dtGetCardInfo") +
                                             std::to_string(o.ADtId.AsI4()));
        // Each thread writes only its own entry of failures, and the main thread reads them only
        // after every join.
        if (o.vRest != Variant(int32_t{11}) || !dt || dt->RecordCount() != 1) {
          failures[t] = "read " + std::to_string(i) + " failed: " + Utf16ToUtf8(o.vMsg);
          return;
        }
        dt->First();
        // A record for another card would mean that answers or data sets were mixed between
        // objects.
        if (dt->FieldByName("vd_card_id").AsString() != Utf16ToUtf8(card)) {
          failures[t] = "read " + std::to_string(i) + " has another card";
          return;
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], "") << t;
}

TEST_F(ReadTest, ThreeRowAnswerGivesTheThirdRow) {
  // Three rows for one card number: the store's table again, without its key.
  sim_.Store().Exec(
      "DROP TABLE pos_czk;"
      "CREATE TABLE pos_czk (vd_card_id TEXT, vd_card_flowno TEXT, vd_password TEXT,"
      " vd_balance DECIMAL, vd_status TEXT, vd_expire_date DATETIME, vd_remote_flag INTEGER);"
      "INSERT INTO pos_czk VALUES"
      " ('8800000000001234', 'first', '123456', 1, '1', '2027-06-30T00:00:00+08:00', 0),"
      " ('8800000000001234', 'second', '123456', 2, '1', '2027-06-30T00:00:00+08:00', 0),"
      " ('8800000000001234', 'third', '123456', 3, '1', NULL, 0);");
  EXPECT_EQ(Read(kCard).vRest, Variant(int32_t{11}));
  const auto record = Record("dtGetCardInfo0");
  EXPECT_EQ(record.at("vd_card_flowno"), "third");
  EXPECT_EQ(record.at("vd_balance"), "3");
  // The third row's NULL date arrives as a null field, not as an empty or zero date.
  EXPECT_EQ(record.at("vd_expire_date"), "<null>");
}

TEST_F(ReadTest, MemberReadFillsOnlyTheFiveMemberFields) {
  // The null amount in the store must stay null in the record, not become 0.
  sim_.Store().Exec("UPDATE pos_hyk SET vd_vip_cur_acc_amount = NULL");
  const Outcome o = Read(kVip, "GetVipInfo");
  EXPECT_EQ(o.ADtId, Variant(int32_t{0}));
  EXPECT_EQ(o.vRest, Variant(int32_t{11}));
  // The file's vd_vip_name is no field; the answer's missing amount stays null.
  EXPECT_THAT(
      Record("dtGetVipInfo0"),
      ElementsAre(Pair("vd_card_id", "6600000000000001"), Pair("vd_vip_acc_amount", "3578"),
                  Pair("vd_vip_cons_amount", "35780.25"), Pair("vd_vip_cur_acc_amount", "<null>"),
                  Pair("vd_vip_cur_cons_amount", "120.5")));
  EXPECT_THAT(CallLog(), ElementsAre(Pair("GetVipInfo", "卡号：6600000000000001"),
                                     Pair("GetVipInfo", "返回状态：11 信息：as passed")));
  EXPECT_EQ(CardSlot.load(), -1);  // the member ring is its own
}

// The record lands in dtGetCardInfo0 and both log lines use GetCardInfo's name, while the password
// goes out as the sPassWord parameter and appears in no log line.
TEST_F(ReadTest, NewCardInfoSendsThePasswordButNeverLogsIt) {
  const Outcome o = Read(kCard, "GetNewCardInfo");
  EXPECT_EQ(o.vRest, Variant(int32_t{11}));
  EXPECT_EQ(Sent("GetNewCardInfo", "sPassWord"), "123456");
  EXPECT_EQ(Record("dtGetCardInfo0")["vd_card_id"], "8800000000001234");
  EXPECT_THAT(CallLog(), ElementsAre(Pair("GetCardInfo", "卡号：8800000000001234"),
                                     Pair("GetCardInfo", "返回状态：11 信息：as passed")));
  for (const auto& line : Log()) EXPECT_THAT(line.second, ::testing::Not(HasSubstr("123456")));
}

struct TableCountCase {
  headoffice::Misbehaviour answer;
  const char* what;
};

// ReadTest's fixture, run once for each TableCountCase.
class ReadTableCount : public ReadTest, public ::testing::WithParamInterface<TableCountCase> {};

TEST_P(ReadTableCount, NotExactlyOneTableIs10AndLeavesThePreviousRecord) {
  // Slot 0 first gets card 1234; the reset sends the failing read to that same slot, and ClearLog
  // leaves only the second read's two lines in CallLog.
  Read(kCard);
  CardSlot = -1;
  sim_.SetMisbehaviour(GetParam().answer);
  ClearLog();
  const Outcome o = Read(u"8800000000005678");
  EXPECT_EQ(o.ADtId, Variant(int32_t{0}));
  EXPECT_EQ(o.vRest, Variant(int32_t{10}));
  EXPECT_EQ(o.vMsg, u"RecordCount > 1");
  // Both a two-table answer and a no-table answer give 10 with the message "RecordCount > 1", and
  // the earlier record stays in the slot.
  EXPECT_EQ(Record("dtGetCardInfo0")["vd_card_id"], "8800000000001234");
  EXPECT_THAT(CallLog(), ElementsAre(Pair("GetCardInfo", "卡号：8800000000005678"),
                                     Pair("GetCardInfo", "返回状态：10 信息：RecordCount > 1")));
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ReadTableCount,
    ::testing::Values(TableCountCase{headoffice::Misbehaviour::TwoTables, "two tables"},
                      TableCountCase{headoffice::Misbehaviour::NoTable, "no table"}),
    [](const auto& info) {
      // gtest accepts only letters, digits and underscores in parameter names, so the names come
      // from the enum rather than from the descriptive text with its space.
      return std::string(info.param.answer == headoffice::Misbehaviour::TwoTables ? "TwoTables"
                                                                                  : "NoTable");
    });

TEST_F(ReadTest, EmptyDataSetIsCardNotFound) {
  // The unknown number is simply absent from the store; the known card is made to answer with an
  // empty data set, and that setting stays in force for the card afterwards. Both must give -11
  // with the same message.
  for (const auto& [card, empty] : {std::pair{u"no such card", false}, {kCard.c_str(), true}}) {
    if (empty) sim_.SetCardMisbehaviour("8800000000001234", headoffice::Misbehaviour::EmptyDataSet);
    ClearLog();
    const Outcome o = Read(card);
    EXPECT_EQ(o.vRest, Variant(int32_t{-11}));
    EXPECT_EQ(o.vMsg, u"没有找到该卡！");
    EXPECT_THAT(CallLog().back(), Pair("GetCardInfo", "返回状态：-11 信息：没有找到该卡！"));
  }
}

TEST_F(ReadTest, UnreadableLayoutIsMinus11WithItsMessageAndIndexUnchanged) {
  // "Index" in the folder's name: only "index" is taken for a card not found.
  AppPath.Set("/srv/Index/");
  // A new object is made after AppPath changes, so that this read starts from the new folder,
  // which holds no layout file.
  object_ = std::make_unique<TVuvUza>();
  const Outcome o = Read(kCard);
  const std::string message =
      "dtGetCardInfo0: Cannot open the recordset file \"/srv/Index/pos_czk.adtg\"";
  EXPECT_EQ(o.vRest, Variant(int32_t{-11}));
  EXPECT_EQ(Utf16ToUtf8(o.vMsg), message);
  EXPECT_THAT(CallLog().back(), Pair("GetCardInfo", "返回状态：-11 信息：" + message));
  // The failed open leaves the data set closed.
  EXPECT_FALSE(object_->FindDataSet("dtGetCardInfo0")->Active());
}

TEST_F(ReadTest, ValueTheFieldCannotTakeIsMinus11AndNothingIsPosted) {
  // vd_card_flowno, whose values are no numbers, as an integer column.
  std::string layout = testing::ShippedLayout("pos_czk.adtg");
  // The flowno datatype of the shipped layout becomes int; its values such as F0001234 cannot
  // convert, so the read fails with the conversion message.
  const std::string flowno = "<s:datatype dt:type='string' rs:dbtype='str' dt:maxLength='20'/>";
  layout.replace(layout.find(flowno), flowno.size(), "<s:datatype dt:type='int'/>");
  env_.files.Put(testing::kFolder + "pos_czk.adtg", layout);
  const Outcome o = Read(kCard);
  EXPECT_EQ(o.vRest, Variant(int32_t{-11}));
  EXPECT_EQ(Utf16ToUtf8(o.vMsg), "Could not convert variant of type (String) into type (Integer)");
  // No record is posted when a value fails: the data set is left with no rows rather than a
  // partial record.
  EXPECT_EQ(object_->FindDataSet("dtGetCardInfo0")->RecordCount(), 0);
}

TEST_F(ReadTest, HeadOfficeFaultIsMinus11WithItsMessage) {
  sim_.SetMisbehaviour(headoffice::Misbehaviour::Fault);
  CurrentIP.Set("127.0.0.1");  // confirmed: the binding makes no test of its own
  const Outcome o = Read(kCard);
  EXPECT_EQ(o.vRest, Variant(int32_t{-11}));
  EXPECT_THAT(Utf16ToUtf8(o.vMsg), HasSubstr("Simulated failure of GetCardInfo"));
}

// The most the process's resident memory rose above its level at the start,
// sampled every millisecond while work() runs.
size_t PeakRiseOfResidentMemory(const std::function<void()>& work) {
  // On Windows the working set size is used; elsewhere the second field of /proc/self/statm, the
  // resident pages, is multiplied by the page size.
  auto resident = []() -> size_t {
#ifdef _WIN32
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return counters.WorkingSetSize;
#else
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0, rss = 0;
    statm >> pages >> rss;
    return rss * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
#endif
  };
  const size_t before = resident();
  std::atomic<bool> done{false};
  // Starting peak at before means that a fall below the starting level yields a rise of 0, never
  // an unsigned underflow.
  std::atomic<size_t> peak{before};
  std::thread sampler([&] {
    while (!done) {
      // Only the sampler thread writes peak; the main thread reads it after join. A spike shorter
      // than one sampling interval can be missed.
      peak = std::max(peak.load(), resident());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  work();
  done = true;
  sampler.join();
  return peak - before;
}

#if defined(__SANITIZE_THREAD__)
constexpr size_t kMemoryFactor = 32;  // ThreadSanitizer's shadow memory
#elif defined(__SANITIZE_ADDRESS__)
constexpr size_t kMemoryFactor = 16;
#else
constexpr size_t kMemoryFactor = 4;
#endif

TEST_F(ReadTest, AnAnswerWithoutEndOrBeyondAnySizeIsMinus11WithBoundedMemory) {
  using headoffice::Misbehaviour;
  struct Case {
    const char* name;
    bool description;  // the description misbehaves, else the call's answer
    Misbehaviour m;
  };
  const Case cases[] = {{"endless answer", false, Misbehaviour::Endless},
                        {"oversized answer", false, Misbehaviour::Oversized},
                        {"endless description", true, Misbehaviour::Endless},
                        {"oversized description", true, Misbehaviour::Oversized}};
  // A normal call first: what the process's first exchange costs once (under
  // Wine some 70 MB as WinHTTP's libraries load) is no answer's memory.
  ASSERT_EQ(Read(kCard).vRest, Variant(int32_t{11}));
  for (const Case& c : cases) {
    // One misbehaviour is set and the other cleared, so in each case exactly one source misbehaves
    // and nothing of the previous case remains.
    sim_.SetMisbehaviour(c.description ? Misbehaviour::None : c.m);
    sim_.SetDescriptionMisbehaviour(c.description ? c.m : Misbehaviour::None);
    CurrentIP.Set("127.0.0.1");  // confirmed: the binding makes no test of its own
    Outcome o;
    const auto start = std::chrono::steady_clock::now();
    // Only the read itself is sampled, not the setup above.
    const size_t rise = PeakRiseOfResidentMemory([&] { o = Read(kCard); });
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(o.vRest, Variant(int32_t{-11})) << c.name;
    EXPECT_THAT(Utf16ToUtf8(o.vMsg), HasSubstr("is larger than 8388608 bytes")) << c.name;
    // Far below the call's 60 s time-out, and a few times the bound at most
    // (the sanitizers keep freed blocks aside and add their shadow memory).
    EXPECT_LT(took, std::chrono::seconds(20)) << c.name;
    // In a plain build, for example, the peak rise must stay below 4 times kMaxHttpAnswerBytes.
    EXPECT_LT(rise, kMemoryFactor * platform::kMaxHttpAnswerBytes) << c.name;
    std::printf(
        "%s: -11 after %lld ms, resident memory rose at most %.1f MB\n", c.name,
        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()),
        static_cast<double>(rise) / 1e6);
  }
  // The next answer of normal size is read as ever.
  sim_.SetMisbehaviour(Misbehaviour::None);
  sim_.SetDescriptionMisbehaviour(Misbehaviour::None);
  // A normal read succeeding after the four failures shows that none of them left state behind in
  // the object.
  EXPECT_EQ(Read(kCard).vRest, Variant(int32_t{11}));
}

TEST_F(ReadTest, FailedBindingIsMinus13WithOnlyTheWSDLInitLine) {
  // An empty station name makes the binding fail before any request: -13, vMsg untouched, only the
  // two binding lines in the log, and the data set never opened.
  WebName.Set("");
  const Outcome o = Read(kVip, "GetVipInfo");
  EXPECT_EQ(o.ADtId, Variant(int32_t{0}));
  EXPECT_EQ(o.vRest, Variant(int32_t{-13}));
  EXPECT_EQ(o.vMsg, u"as passed");
  EXPECT_THAT(Log(),
              ElementsAre(Pair("WSDLInit", "站名不能为空！"), Pair("WSDLInit", "返回状态：-13")));
  EXPECT_TRUE(sim_.Requests().empty());
  EXPECT_FALSE(object_->FindDataSet("dtGetVipInfo0")->Active());
}

// --- The terminal's fetch through IAppServer ---

TEST_F(ReadTest, ProviderHandsTheRecordOutAsADataPacket) {
  Read(kVip, "GetVipInfo");
  int32_t recs = -5;
  OleVariant params, owner;
  // The provider name is given in upper case here and in mixed case below, and both give the same
  // packet, so names match regardless of case.
  const OleVariant packet = object_->AS_GetRecords(
      u"DSGETVIPINFO0", -1, recs, TDataSetProvider::MetaDataOption, u"", params, owner);
  // One record is handed out; recs goes in as -5 and comes back as 1.
  EXPECT_EQ(recs, 1);
  EXPECT_EQ(packet.AsStr(),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
            "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
            "<FIELD attrname=\"vd_card_id\" fieldtype=\"string\" SUBTYPE=\"FixedChar\" "
            "WIDTH=\"20\"/>"
            "<FIELD attrname=\"vd_vip_cons_amount\" fieldtype=\"r8\"/>"
            "<FIELD attrname=\"vd_vip_cur_cons_amount\" fieldtype=\"r8\"/>"
            "<FIELD attrname=\"vd_vip_acc_amount\" fieldtype=\"r8\"/>"
            "<FIELD attrname=\"vd_vip_cur_acc_amount\" fieldtype=\"r8\"/>"
            "</FIELDS><PARAMS/></METADATA><ROWDATA>"
            "<ROW vd_card_id=\"6600000000000001\" vd_vip_cons_amount=\"35780.25\" "
            "vd_vip_cur_cons_amount=\"120.5\" vd_vip_acc_amount=\"3578\" "
            "vd_vip_cur_acc_amount=\"12\"/>"
            "</ROWDATA></DATAPACKET>");
  // Fetched again from the start, the record is still there.
  const OleVariant again = object_->AS_GetRecords(
      u"dsGetVipInfo0", -1, recs, TDataSetProvider::MetaDataOption, u"", params, owner);
  // Fetching again gives an identical packet, so handing the record out does not consume it.
  EXPECT_EQ(again, packet);
}

TEST_F(ReadTest, CardProviderDescribesTheFileColumns) {
  int32_t recs = -5;
  OleVariant params, owner;
  // Never read: the provider opens the data set itself and finds no record.
  const std::string packet =
      object_->AS_GetRecords(u"dsGetCardInfo7", 0, recs, 0, u"", params, owner).AsStr();
  EXPECT_EQ(recs, 0);
  EXPECT_THAT(packet, HasSubstr("<FIELD attrname=\"vd_balance\" fieldtype=\"fixed\" "
                                "DECIMALS=\"2\" WIDTH=\"12\"/>"));
  EXPECT_THAT(packet, HasSubstr("<FIELD attrname=\"vd_remark\" fieldtype=\"string.uni\" "
                                "WIDTH=\"80\"/>"));
  EXPECT_THAT(packet, HasSubstr("<ROWDATA></ROWDATA>"));

  // A read on that slot afterwards: the terminal's next fetch finds its record.
  CardSlot = 6;
  EXPECT_EQ(Read(kCard).ADtId, Variant(int32_t{7}));
  const std::string fetched =
      object_
          ->AS_GetRecords(u"dsGetCardInfo7", -1, recs,
                          TDataSetProvider::ResetOption | TDataSetProvider::MetaDataOption, u"",
                          params, owner)
          .AsStr();
  EXPECT_EQ(recs, 1);
  EXPECT_THAT(fetched, HasSubstr("vd_card_id=\"8800000000001234\""));
}

TEST_F(ReadTest, ProviderNamesAndUnknownProviders) {
  const OleVariant names = object_->AS_GetProviderNames();
  ASSERT_EQ(names.Type(), VarType::Array);
  // 40 names: card slots 0 to 29, then member slots 0 to 9.
  ASSERT_EQ(names.AsArray().size(), 40u);
  EXPECT_EQ(names.AsArray()[0], Variant("dsGetCardInfo0"));
  EXPECT_EQ(names.AsArray()[29], Variant("dsGetCardInfo29"));
  EXPECT_EQ(names.AsArray()[30], Variant("dsGetVipInfo0"));
  EXPECT_EQ(names.AsArray()[39], Variant("dsGetVipInfo9"));

  int32_t recs = 0;
  OleVariant params, owner;
  // Out-of-range slot numbers, a data set's own name rather than its provider's, and an empty name
  // all throw ComError with E_UNEXPECTED_HR and a message naming what was asked for.
  for (const char16_t* name : {u"dsGetCardInfo30", u"dsGetVipInfo10", u"dtGetCardInfo0", u""}) {
    try {
      object_->AS_GetRecords(name, -1, recs, 0, u"", params, owner);
      ADD_FAILURE() << "no error for an unknown provider";
    } catch (const ComError& e) {
      EXPECT_EQ(e.HResult(), E_UNEXPECTED_HR);
      EXPECT_EQ(e.Message(), "Provider not exported: " + Utf16ToUtf8(name));
    }
  }
  // A non-empty command text is refused, and so is AS_Execute.
  EXPECT_THROW(object_->AS_GetRecords(u"dsGetCardInfo0", -1, recs, 0, u"select 1", params, owner),
               ComError);
  EXPECT_THROW(object_->AS_Execute(u"dsGetCardInfo0", u"", params, owner), ComError);
}

TEST_F(ReadTest, UpdatesComeBackAsErrors) {
  Read(kCard);
  int32_t errors = -1;
  OleVariant owner;
  // A null delta gives a null answer and 0 errors.
  EXPECT_TRUE(object_->AS_ApplyUpdates(u"dsGetCardInfo0", Variant(), -1, errors, owner).IsNull());
  EXPECT_EQ(errors, 0);
  const std::string delta =
      "<?xml version=\"1.0\" standalone=\"yes\"?><DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
      "<FIELD attrname=\"vd_card_id\" fieldtype=\"string\" WIDTH=\"20\"/></FIELDS>"
      "<PARAMS/></METADATA><ROWDATA>"
      "<ROW RowState=\"1\" vd_card_id=\"8800000000001234\"/>"
      "<ROW RowState=\"8\" vd_card_id=\"8800000000009999\"/>"
      "<ROW RowState=\"4\" vd_card_id=\"8800000000000001\"/>"
      "</ROWDATA></DATAPACKET>";
  const std::string answer =
      object_->AS_ApplyUpdates(u"dsGetCardInfo0", Variant(delta), -1, errors, owner).AsStr();
  // Two errors for three rows: the answer's error rows are numbered 2 and 3, so the first row,
  // with RowState 1, gets no error row.
  EXPECT_EQ(errors, 2);
  EXPECT_THAT(answer, HasSubstr("<ROW ERROR_RECORDNO=\"2\" ERROR_MESSAGE=\"dsGetCardInfo0: the "
                                "change is not applied: the records of this provider are held "
                                "in memory only\"/><ROW ERROR_RECORDNO=\"3\""));
  // The record in memory is unchanged after the refused changes.
  EXPECT_EQ(Record("dtGetCardInfo0")["vd_card_id"], "8800000000001234");
  // A delta that is not a packet throws rather than coming back as error rows.
  EXPECT_THROW(object_->AS_ApplyUpdates(u"dsGetCardInfo0", Variant("junk"), -1, errors, owner),
               ComError);
}

}  // namespace
}  // namespace cb::gateway
